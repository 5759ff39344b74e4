/*
 * Exercises the two preference stores, the solid background and the app start mode, over in-memory
 * defaults. Each table row seeds an entry, builds a store on it, and checks what the store reads,
 * writes back, tells its observers and tracks. Analytics and remote configuration are
 * process-wide, so the fixture replaces both before a test and resets the remote configuration
 * afterwards. The start mode has three sources in order: the stored choice, the remote value, and
 * the last character as fallback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/testing/Recorders.h"
#include "Core/Settings/AppStartSettings.h"
#include "Core/Settings/BackgroundSettings.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::core;
using lumora::analytics::AnalyticsConfiguration;
using lumora::analytics::AnalyticsProperties;
using lumora::analytics::testing::ProviderCall;
using lumora::analytics::testing::RecordingProvider;
using lumora::analytics::testing::RestoresAnalyticsSlots;
using lumora::platform::DefaultsData;
using lumora::platform::DefaultsDictionary;
using lumora::platform::DefaultsValue;
using lumora::platform::makeInMemoryUserDefaults;
using lumora::platform::UserDefaults;
using lumora::remoteconfig::RawConfigValue;
using lumora::remoteconfig::testsupport::raw;
using lumora::remoteconfig::testsupport::TestRemoteSource;
namespace RemoteConfig = lumora::remoteconfig::RemoteConfig;
using Mode = AppStartSettings::Mode;

namespace lumora::core {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace that
// encloses the mode's class. Failure messages then show the raw text of a mode.
inline void PrintTo(Mode mode, std::ostream* out) { *out << analytics::rawText(mode); }
}  // namespace lumora::core

namespace {

// The keys are spelled out here because entries are seeded and read back under them directly. A
// store that moved to another key would no longer find its users' saved choices, and these tests
// would fail.
constexpr const char* solidKey = "lumora.background.useSolid";
constexpr const char* modeKey = "lumora.appStart.mode";

// A store holding `stored` under `key`, or nothing.
std::shared_ptr<UserDefaults> defaultsWith(const char* key, const std::optional<DefaultsValue>& stored) {
    DefaultsDictionary initial;
    // An absent value leaves the dictionary empty, which stands for a fresh installation. That
    // differs from an entry of an unusable type, which is present but can't be read.
    if (stored) initial.emplace(key, *stored);
    return makeInMemoryUserDefaults(std::move(initial));
}

// The new value comes before the old one in the arguments: settingChange("app_start",
// "last_character", "character_selection") is a move to the last character.
ProviderCall settingChange(const char* setting, const char* newValue, const char* oldValue) {
    return {"track", "setting_change",
            AnalyticsProperties{{"setting_name", setting}, {"new_value", newValue}, {"old_value", oldValue}}};
}

// Analytics goes to a recorder in the process-wide slot; remote configuration
// is a fresh store over a test remote source, with its overrides kept apart
// from the preferences under test.
struct PreferenceStoreTest : ::testing::Test {
    // Declared first, so it is constructed before the constructor body replaces the provider and
    // destroyed after the other members.
    RestoresAnalyticsSlots restoresSlots;
    std::shared_ptr<RecordingProvider> analytics = std::make_shared<RecordingProvider>();
    std::shared_ptr<TestRemoteSource> remote = std::make_shared<TestRemoteSource>();

    PreferenceStoreTest() {
        AnalyticsConfiguration::setProvider(analytics);
        // The configuration outlives a test, so whatever is there is dropped before this test's
        // source is attached. The destructor resets again, which keeps this source from reaching
        // the next test.
        RemoteConfig::resetForTesting();
        RemoteConfig::configure(remote, makeInMemoryUserDefaults());
    }
    ~PreferenceStoreTest() override { RemoteConfig::resetForTesting(); }

    // A new recorder in the slot, for the next case of a table.
    std::shared_ptr<RecordingProvider> recordAfresh() {
        // Rows compare the complete list of recorded calls, so events of an earlier row would
        // spoil the comparison. The member is replaced along with the slot, so both name the same
        // recorder.
        analytics = std::make_shared<RecordingProvider>();
        AnalyticsConfiguration::setProvider(analytics);
        return analytics;
    }

    void remoteStartMode(std::optional<RawConfigValue> value) {
        // An absent value removes the key instead of leaving it alone, so a row without a remote
        // value does not inherit the one set by the row before.
        if (value) {
            remote->set("app-start-mode", *value);
        } else {
            remote->remove("app-start-mode");
        }
    }
};

// MARK: - BackgroundSettings

TEST_F(PreferenceStoreTest, BackgroundPreferenceIsReadFromABooleanEntryOnly) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        bool expected;
    };
    // The unusable rows are chosen so that a converting reader would be caught: the text "false",
    // the integer 0 and a zero byte could all pass for false, yet each must give the default,
    // true.
    const std::vector<Case> cases = {
        {"fresh installation", std::nullopt, true},
        {"stored true", DefaultsValue(true), true},
        {"stored false", DefaultsValue(false), false},
        {"text \"false\" is not a boolean", DefaultsValue("false"), true},
        {"integer 0 is not a boolean", DefaultsValue(0), true},
        {"data is not a boolean", DefaultsValue(DefaultsData{0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackgroundSettings settings(defaultsWith(solidKey, c.stored));
        EXPECT_EQ(settings.useSolidBackground(), c.expected);
        // No view mode hides the background in a new store, so the active state has to equal the
        // preference.
        EXPECT_FALSE(settings.isViewModeHidingBackground());
        EXPECT_EQ(settings.isSolidBackgroundActive(), c.expected);
    }
    // Checked once after the table: building and reading the stores may not track anything in any
    // row.
    EXPECT_TRUE(analytics->calls().empty());
}

TEST_F(PreferenceStoreTest, AssigningThePreferenceAlwaysWritesAndReportsOnlyRealChanges) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        bool assigned;
        int notifications;
        std::vector<ProviderCall> tracked;
    };
    // The first row separates writing from changing. The text "yes" is unusable and reads as the
    // default true, so assigning true changes nothing: no notification, no event, but the entry
    // must still become a boolean. In the fourth row the missing entry also reads as true, so
    // false is a change and the event names "true" as the old value.
    const std::vector<Case> cases = {
        {"same value over an unusable entry rewrites it", DefaultsValue("yes"), true, 0, {}},
        {"same value over a fresh installation", std::nullopt, true, 0, {}},
        {"same false value", DefaultsValue(false), false, 0, {}},
        {"true to false", std::nullopt, false, 1, {settingChange("solid_background", "false", "true")}},
        {"false to true", DefaultsValue(false), true, 1, {settingChange("solid_background", "true", "false")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = recordAfresh();
        std::shared_ptr<UserDefaults> defaults = defaultsWith(solidKey, c.stored);
        BackgroundSettings settings(defaults);
        int notified = 0;
        settings.addObserver([&notified] { ++notified; });

        settings.setUseSolidBackground(c.assigned);

        EXPECT_EQ(settings.useSolidBackground(), c.assigned);
        // Holds for the unchanged rows too, where the entry would otherwise stay missing or
        // unusable.
        EXPECT_EQ(defaults->object(solidKey), DefaultsValue(c.assigned));
        EXPECT_EQ(notified, c.notifications);
        EXPECT_EQ(recorder->calls(), c.tracked);
    }
}

TEST_F(PreferenceStoreTest, ObserversOfThePreferenceFindTheChangeWrittenAndTracked) {
    std::shared_ptr<UserDefaults> defaults = makeInMemoryUserDefaults();
    BackgroundSettings settings(defaults);
    // The observer notes what it finds at the moment it is called, which fixes the order inside
    // the setter: write the entry, track the event, then notify. Looking only after the setter
    // returned would not reveal a different order.
    std::vector<std::optional<DefaultsValue>> seenEntries;
    std::vector<std::size_t> seenEvents;
    settings.addObserver([&] {
        seenEntries.push_back(defaults->object(solidKey));
        seenEvents.push_back(analytics->calls().size());
    });

    settings.setUseSolidBackground(false);

    // One element in each list also shows that one assignment notified once. The entry was already
    // false and the event already recorded when the observer ran.
    EXPECT_EQ(seenEntries, (std::vector<std::optional<DefaultsValue>>{DefaultsValue(false)}));
    EXPECT_EQ(seenEvents, (std::vector<std::size_t>{1}));
}

TEST_F(PreferenceStoreTest, ThePreferenceSurvivesANewStore) {
    std::shared_ptr<UserDefaults> defaults = makeInMemoryUserDefaults();
    // The temporary store is gone at the end of this statement, so the next one can learn the
    // value only from the shared defaults.
    BackgroundSettings(defaults).setUseSolidBackground(false);
    EXPECT_FALSE(BackgroundSettings(defaults).useSolidBackground());
}

TEST_F(PreferenceStoreTest, AHidingViewModeTurnsTheSolidBackgroundOffWithoutPersistingOrTracking) {
    struct Case {
        bool preference;
        bool hiding;
        bool active;
    };
    const std::vector<Case> cases = {
        {true, false, true},
        {false, false, false},
        {true, true, false},
        {false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "preference " << c.preference << ", hiding " << c.hiding);
        std::shared_ptr<UserDefaults> defaults = makeInMemoryUserDefaults({{solidKey, c.preference}});
        BackgroundSettings settings(defaults);
        int notified = 0;
        settings.addObserver([&notified] { ++notified; });

        // Set twice on purpose: the second call repeats the value and must not notify. With hiding
        // true the count is 1; with hiding false neither call changes the initial state, so it is
        // 0.
        settings.setIsViewModeHidingBackground(c.hiding);
        settings.setIsViewModeHidingBackground(c.hiding);

        EXPECT_EQ(settings.isSolidBackgroundActive(), c.active);
        EXPECT_EQ(notified, c.hiding ? 1 : 0);
        // Compares the whole dictionary, so an extra entry for the view mode would fail as surely
        // as a changed preference.
        EXPECT_EQ(defaults->dictionaryRepresentation(), (DefaultsDictionary{{solidKey, c.preference}}));
    }
    EXPECT_TRUE(analytics->calls().empty());
}

TEST_F(PreferenceStoreTest, ARemovedObserverIsNotToldAgain) {
    BackgroundSettings settings(makeInMemoryUserDefaults());
    int notified = 0;
    const auto token = settings.addObserver([&] { ++notified; });
    settings.setIsViewModeHidingBackground(true);
    settings.removeObserver(token);
    // This call and the next are both real changes, hiding from true to false and the preference
    // from true to false. The count stays at 1 only because the observer is gone.
    settings.setIsViewModeHidingBackground(false);
    settings.setUseSolidBackground(false);
    EXPECT_EQ(notified, 1);
}

// MARK: - AppStartSettings

TEST_F(PreferenceStoreTest, StartModesListTheirCasesWithTheirRawTexts) {
    // Order and number of the modes are both part of the comparison, so adding or moving a mode
    // has to be reflected here.
    EXPECT_EQ(AppStartSettings::allModes, (std::array<Mode, 2>{Mode::lastCharacter, Mode::characterSelection}));
    // The raw texts are what gets stored, tracked and expected from the remote payload. Changing
    // one would make choices already saved under it unreadable.
    EXPECT_EQ(lumora::analytics::rawText(Mode::lastCharacter), "last_character");
    EXPECT_EQ(lumora::analytics::rawText(Mode::characterSelection), "character_selection");
    // The fixture sets its remote value under the same name. Disabled and without a value by
    // default, the flag leaves the decision to the fallback.
    EXPECT_EQ(RemoteConfig::appStartMode.name, "app-start-mode");
    EXPECT_FALSE(RemoteConfig::appStartMode.byDefault.enabled);
    EXPECT_EQ(RemoteConfig::appStartMode.byDefault.value, std::nullopt);
}

TEST_F(PreferenceStoreTest, TheStoredChoiceIsTheExactRawTextOfAMode) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        std::optional<Mode> expected;
    };
    // Matching is exact: no case folding, no trimming, no conversion from a number. The last row
    // holds the very bytes of "last_character" but as data, which does not count as text either.
    const std::vector<Case> cases = {
        {"never chosen", std::nullopt, std::nullopt},
        {"last character", DefaultsValue("last_character"), Mode::lastCharacter},
        {"character selection", DefaultsValue("character_selection"), Mode::characterSelection},
        {"other capitalisation", DefaultsValue("Character_Selection"), std::nullopt},
        {"surrounding space", DefaultsValue(" last_character"), std::nullopt},
        {"empty text", DefaultsValue(""), std::nullopt},
        {"the case's number", DefaultsValue(1), std::nullopt},
        {"the raw text as data", DefaultsValue(DefaultsData{'l', 'a', 's', 't', '_', 'c', 'h', 'a', 'r', 'a', 'c', 't', 'e', 'r'}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppStartSettings settings(defaultsWith(modeKey, c.stored));
        EXPECT_EQ(settings.stored(), c.expected);
    }
}

TEST_F(PreferenceStoreTest, TheModeInEffectFallsBackToRemoteConfigurationThenTheLastCharacter) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        std::optional<RawConfigValue> remoteValue;
        Mode expected;
    };
    // The payload is JSON text, hence the quotes inside the string; a bare 1 is a JSON number and
    // names no mode. A usable payload counts only while the flag is switched on, and an unusable
    // one falls through to the last character without an error. In the stored choice row both
    // sources are usable and disagree, which shows which of them wins.
    const std::vector<Case> cases = {
        {"nothing anywhere", std::nullopt, std::nullopt, Mode::lastCharacter},
        {"remote selection", std::nullopt, raw(true, std::nullopt, "\"character_selection\""), Mode::characterSelection},
        {"remote last character", std::nullopt, raw(true, std::nullopt, "\"last_character\""), Mode::lastCharacter},
        {"remote unknown text", std::nullopt, raw(true, std::nullopt, "\"CHARACTER_SELECTION\""), Mode::lastCharacter},
        {"remote number", std::nullopt, raw(true, std::nullopt, "1"), Mode::lastCharacter},
        {"remote switched on without a payload", std::nullopt, raw(true), Mode::lastCharacter},
        {"remote switched off", std::nullopt, raw(false, std::nullopt, "\"character_selection\""), Mode::lastCharacter},
        {"a stored choice wins", "last_character", raw(true, std::nullopt, "\"character_selection\""), Mode::lastCharacter},
        {"stored selection", "character_selection", std::nullopt, Mode::characterSelection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the store is built, and cleared for rows without a remote value.
        remoteStartMode(c.remoteValue);
        AppStartSettings settings(defaultsWith(modeKey, c.stored));
        EXPECT_EQ(settings.mode(), c.expected);
    }
}

TEST_F(PreferenceStoreTest, ARemoteChangeMovesTheModeOnlyWithoutAStoredChoice) {
    // Both stores exist before the remote value is published, so the test covers a change arriving
    // while a store is in use. A store that settled its mode at construction would fail the second
    // check of the undecided one.
    AppStartSettings undecided(makeInMemoryUserDefaults());
    AppStartSettings decided(makeInMemoryUserDefaults({{modeKey, "last_character"}}));
    EXPECT_EQ(undecided.mode(), Mode::lastCharacter);

    remote->publish("app-start-mode", raw(true, std::nullopt, "\"character_selection\""));

    EXPECT_EQ(undecided.mode(), Mode::characterSelection);
    EXPECT_EQ(decided.mode(), Mode::lastCharacter);
}

TEST_F(PreferenceStoreTest, WritingTheModeStoresItAndTracksOnlyAChangeOfTheModeInEffect) {
    struct Case {
        const char* what;
        std::optional<DefaultsValue> stored;
        std::optional<RawConfigValue> remoteValue;
        Mode written;
        int notifications;
        std::vector<ProviderCall> tracked;
    };
    const RawConfigValue remoteSelection = raw(true, std::nullopt, "\"character_selection\"");
    // Notification and tracking follow different questions. Observers hear when the stored choice
    // changes, so choosing explicitly what was already in effect notifies once, from no choice to
    // a choice. An event is sent only when the mode in effect changes, and its old value may come
    // from the remote value or the fallback. "Last_Character" counts as no choice, so writing over
    // it notifies but tracks nothing.
    const std::vector<Case> cases = {
        {"the remote mode chosen explicitly", std::nullopt, remoteSelection, Mode::characterSelection, 1, {}},
        {"the fallback chosen explicitly", std::nullopt, std::nullopt, Mode::lastCharacter, 1, {}},
        {"away from the fallback", std::nullopt, std::nullopt, Mode::characterSelection, 1,
         {settingChange("app_start", "character_selection", "last_character")}},
        {"away from the remote mode", std::nullopt, remoteSelection, Mode::lastCharacter, 1,
         {settingChange("app_start", "last_character", "character_selection")}},
        {"the stored choice again", "character_selection", std::nullopt, Mode::characterSelection, 0, {}},
        {"a new stored choice", "character_selection", remoteSelection, Mode::lastCharacter, 1,
         {settingChange("app_start", "last_character", "character_selection")}},
        {"over an unusable entry", "Last_Character", std::nullopt, Mode::lastCharacter, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = recordAfresh();
        remoteStartMode(c.remoteValue);
        std::shared_ptr<UserDefaults> defaults = defaultsWith(modeKey, c.stored);
        AppStartSettings settings(defaults);
        int notified = 0;
        settings.addObserver([&notified] { ++notified; });

        settings.setMode(c.written);

        EXPECT_EQ(settings.stored(), c.written);
        EXPECT_EQ(settings.mode(), c.written);
        // The entry must be the plain raw text, the only form a store accepts when reading it
        // back.
        EXPECT_EQ(defaults->object(modeKey), DefaultsValue(std::string(lumora::analytics::rawText(c.written))));
        EXPECT_EQ(notified, c.notifications);
        EXPECT_EQ(recorder->calls(), c.tracked);
    }
}

TEST_F(PreferenceStoreTest, AChosenModeSurvivesANewStoreAndRemoteChanges) {
    std::shared_ptr<UserDefaults> defaults = makeInMemoryUserDefaults();
    AppStartSettings(defaults).setMode(Mode::characterSelection);
    // The remote value now contradicts the stored choice, so falling back to it after a restart
    // would show as the last character.
    remoteStartMode(raw(true, std::nullopt, "\"last_character\""));

    AppStartSettings restarted(defaults);
    EXPECT_EQ(restarted.stored(), Mode::characterSelection);
    EXPECT_EQ(restarted.mode(), Mode::characterSelection);
}

}  // namespace
