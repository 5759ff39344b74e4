/*
 * Checks the store that answers which binding a hotkey id has: an override kept in user defaults
 * under a common prefix, or else the id's own default. Each test builds a fixture, in some cases
 * seeded with raw defaults entries, changes bindings through the store, and then compares three
 * views: the answer per id, the decoded overrides, and the raw defaults. Counting observers show
 * how often a change is told. They are called before the setter returns, so the counts are read
 * without running queued work.
 */
#include <gtest/gtest.h>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"

namespace {

using namespace lumora::hotkeys;
using lumora::hotkeys::testing::HotkeysFixture;
using lumora::hotkeys::testing::data;
using lumora::hotkeys::testing::text;
using lumora::platform::DefaultsDictionary;

// A std::string, so that + with a raw id gives the full defaults key.
const std::string kPrefix(kHotkeyDefaultsPrefix);

TEST(HotkeyBindingsTests, aFreshInstallationFollowsTheDefaults) {
    HotkeysFixture fixture;
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::toggleComposer()),
              HotkeyBinding::modifierOnly(ModifierKey::rightControl));
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::captureScreenshot()), HotkeyBinding::combo({12, 2048}));
    // stored() holds overrides alone. It is empty here although both lookups above gave an answer.
    EXPECT_TRUE(fixture.bindings->stored().empty());
}

TEST(HotkeyBindingsTests, settingStoresAndPersistsAndOnlyClearableIdsSwitchOff) {
    HotkeysFixture fixture;
    int changes = 0;
    // The observer lasts as long as the returned handle, so the handle is kept in a variable
    // although nothing reads it.
    auto watch = fixture.bindings->observeStored([&] { ++changes; });

    fixture.bindings->setBinding(std::nullopt, HotkeyID::viewModePip());
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::viewModePip()), std::nullopt);
    // Off is written out as its own entry. A missing key could not express it, because that
    // already means the id's default.
    EXPECT_EQ(text(*fixture.defaults->object(kPrefix + "lumora-view-mode-pip")), R"({"disabled":{}})");

    // The talk key may not be switched off: nothing changes, nothing is told.
    fixture.bindings->setBinding(std::nullopt, HotkeyID::toggleComposer());
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::toggleComposer()), HotkeyID::toggleComposer().defaultBinding);
    EXPECT_FALSE(fixture.defaults->contains(kPrefix + "lumora-toggle-composer"));
    EXPECT_EQ(changes, 1);

    // A modifier alone for an id that does not record one, and the default
    // itself, are stored as overrides; the same value again is still a change.
    const auto alone = HotkeyBinding::modifierOnly(ModifierKey::leftShift);
    fixture.bindings->setBinding(alone, HotkeyID::captureScreenshot());
    fixture.bindings->setBinding(alone, HotkeyID::captureScreenshot());
    fixture.bindings->setBinding(HotkeyID::viewModeScene().defaultBinding, HotkeyID::viewModeScene());
    // One for switching pip off, none for the refused talk key, two for the repeated screenshot
    // binding and one for the scene default: 1 + 0 + 2 + 1 = 4.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::captureScreenshot()), alone);
    // Three ids have an entry: pip, which is off, the screenshot and the scene. The repeated
    // binding replaced its own entry.
    EXPECT_EQ(fixture.bindings->stored().size(), 3u);
    // An override equal to the default still has its own entry, so equality with the default must
    // not be used to drop it.
    EXPECT_EQ(HotkeyBindings::decodeStored(*fixture.defaults->dataValue(kPrefix + "lumora-view-mode-scene")),
              HotkeyBindings::Stored::of(HotkeyID::viewModeScene().defaultBinding));
}

TEST(HotkeyBindingsTests, loadTakesBothFormsAndSkipsWhatDoesNotDecode) {
    // Capturing starts before the fixture is built, so that warnings given while the store loads
    // are caught.
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    HotkeysFixture fixture(DefaultsDictionary{
        {kPrefix + "lumora-capture-screenshot", data(R"({"combo":{"_0":{"carbonKeyCode":0,"carbonModifiers":256}}})")},
        {kPrefix + "lumora-view-mode-pip", data("{}")},
        {kPrefix + "lumora-view-mode-scene", data(R"({"disabled":{},"binding":{"_0":{"modifierOnly":{"_0":"fn"}}}})")},
        {kPrefix + "lumora-view-mode-transparent", std::string("not data")},
        {kPrefix + "someone-elses-hotkey", data(R"({"disabled":{}})")},
        {"Other.Key", data(R"({"disabled":{}})")},
    });

    // Key code 0 is a real key position, so a zero here must not be read as no key. This entry has
    // the combination at the top level, without the outer "binding" that the scene entry uses.
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::captureScreenshot()), HotkeyBinding::combo({0, 256}));
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::viewModePip()), HotkeyID::viewModePip().defaultBinding);
    // The scene entry names two cases at once, off and a binding. Neither wins: the entry is
    // skipped and the default applies.
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::viewModeScene()), HotkeyID::viewModeScene().defaultBinding);
    // Of the six entries two load: the screenshot and the unknown id. The three view-mode entries
    // do not decode, and "Other.Key" lacks the prefix.
    EXPECT_EQ(fixture.bindings->stored().size(), 2u);
    // An id the app does not define is kept under its raw name with the prefix removed.
    EXPECT_TRUE(fixture.bindings->stored().contains("someone-elses-hotkey"));
    // The older form is not rewritten; a bad entry stays until its id is set.
    EXPECT_EQ(text(*fixture.defaults->object(kPrefix + "lumora-capture-screenshot")),
              R"({"combo":{"_0":{"carbonKeyCode":0,"carbonModifiers":256}}})");
    EXPECT_TRUE(fixture.defaults->contains(kPrefix + "lumora-view-mode-pip"));
    // One warning per bad entry, naming its key and never its value.
    const auto warnings = log->take("Hotkeys", lumora::fernhollowlogger::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& warning : warnings) {
        EXPECT_NE(warning.find(kPrefix + "lumora-view-mode-"), std::string::npos) << warning;
        // This text occurs in the stored scene value, so finding it would mean that the value was
        // copied into the log.
        EXPECT_EQ(warning.find("binding\":"), std::string::npos) << warning;
    }
}

TEST(HotkeyBindingsTests, resetAllRemovesEveryPrefixedKey) {
    // Neither prefixed entry belongs to an id used here, and "[" does not even decode. A reset
    // that walked only the decoded overrides would leave "broken" behind, so the prefix has to
    // decide.
    HotkeysFixture fixture(DefaultsDictionary{
        {kPrefix + "someone-elses-hotkey", data(R"({"disabled":{}})")},
        {kPrefix + "broken", data("[")},
        {"Other.Key", 1},
    });
    fixture.bindings->setBinding(HotkeyBinding::combo({13, 2048}), HotkeyID::toggleComposer());
    // Counting begins after the talk key is set, so the reset alone is counted. It removes three
    // prefixed keys and tells its observers once.
    int changes = 0;
    auto watch = fixture.bindings->observeStored([&] { ++changes; });
    fixture.bindings->resetAll();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(fixture.bindings->stored().empty());
    EXPECT_EQ(fixture.bindings->binding(HotkeyID::toggleComposer()), HotkeyID::toggleComposer().defaultBinding);
    for (const auto& [key, value] : fixture.defaults->dictionaryRepresentation()) {
        EXPECT_FALSE(key.starts_with(kPrefix)) << key;
    }
    EXPECT_TRUE(fixture.defaults->contains("Other.Key"));
}

TEST(HotkeyBindingsTests, capturingTellsOnlyRealChanges) {
    HotkeysFixture fixture;
    int changes = 0;
    auto watch = fixture.bindings->observeCapturing([&] { ++changes; });
    fixture.bindings->setCapturing(false);
    fixture.bindings->setCapturing(true);
    fixture.bindings->setCapturing(true);
    fixture.bindings->setCapturing(false);
    // The first false matches the starting state and the second true repeats the first, so two of
    // the four calls change something.
    EXPECT_EQ(changes, 2);
    // After the release the next call is a real change, from false to true, yet the count stays at
    // 2.
    watch.release();
    fixture.bindings->setCapturing(true);
    EXPECT_EQ(changes, 2);
}

TEST(HotkeyBindingsTests, theSharedStoreIsTheOneInstalled) {
    HotkeysFixture fixture;
    HotkeyBindings::installShared(fixture.bindings);
    EXPECT_EQ(HotkeyBindings::shared(), fixture.bindings);
    // The shared store is static and outlasts the fixture. Emptying it keeps later tests in the
    // same process from finding this one.
    HotkeyBindings::installShared(nullptr);
}

}  // namespace
