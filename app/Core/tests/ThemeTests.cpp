// Seasonal themes: the stored switches and the banner that offers them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/testing/Recorders.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/ThemeBannerModel.h"
#include "Core/Characters/ThemeSettings.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace themetests {
namespace {

using analytics::AnalyticsProperties;
using analytics::testing::ProviderCall;
using analytics::testing::RecordingProvider;

CharacterTheme halloween(std::string cloth, std::optional<std::string> music = std::nullopt) {
    return CharacterTheme{CharacterTheme::Kind::halloween,
                          {cloth, "default-" + cloth, "witch-hair", "plain-hair", "pumpkin-field"},
                          std::move(music)};
}

AnimationCharacter character(std::string id, std::optional<CharacterTheme> theme = std::nullopt,
                             std::optional<std::string> music = std::nullopt) {
    AnimationCharacter c;
    c.id = id;
    c.assetId = "asset-" + id;
    c.title = id;
    if (music) c.media = CharacterMedia{std::nullopt, std::nullopt, std::nullopt, std::nullopt, music};
    c.theme = std::move(theme);
    return c;
}

class ThemeSettingsTest : public testing::MainThreadTest {
protected:
    std::vector<AnimationCharacter> roster = {
        character("A", halloween("cape", "https://music.test/spooky.mp3"), "https://music.test/a.mp3"),
        character("B", halloween("robe"), "https://music.test/b.mp3"),
        character("plain", std::nullopt, "https://music.test/plain.mp3"),
    };
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<RecordingProvider> recorder = std::make_shared<RecordingProvider>();

    std::shared_ptr<ThemeSettings> makeSettings() {
        return std::make_shared<ThemeSettings>([this] { return roster; }, defaults, analytics::Analytics(recorder));
    }
    std::vector<std::string> stored(const char* key) const {
        std::vector<std::string> texts;
        for (const auto& value : defaults->arrayValue(key).value_or(platform::DefaultsArray{})) {
            texts.push_back(*value.get<std::string>());
        }
        return texts;
    }
};

TEST_F(ThemeSettingsTest, AThemeIsOffUntilSwitchedOnAndTheSwitchIsStoredAndReportedOnce) {
    auto settings = makeSettings();
    EXPECT_FALSE(settings->activeTheme("A"));
    EXPECT_EQ(settings->musicURL("A"), "https://music.test/a.mp3");
    settings->setThemeEnabled(true, "A");
    settings->setThemeEnabled(true, "A");
    EXPECT_TRUE(settings->isThemeEnabled("A"));
    EXPECT_EQ(stored(ThemeSettings::enabledKey), std::vector<std::string>{"halloween/A"});
    EXPECT_EQ(settings->musicURL("A"), "https://music.test/spooky.mp3");
    const ProviderCall change{"track", "setting_change",
                              AnalyticsProperties{{"setting_name", "theme_halloween"},
                                                  {"new_value", "true"},
                                                  {"old_value", "false"}}};
    EXPECT_EQ(recorder->calls(), std::vector{change});

    // A theme without music falls back to the character's own.
    settings->setThemeEnabled(true, "B");
    EXPECT_EQ(settings->musicURL("B"), "https://music.test/b.mp3");
    // A reopened store reads the switches back.
    EXPECT_TRUE(makeSettings()->isThemeEnabled("B"));
}

TEST_F(ThemeSettingsTest, CharactersWithoutAThemeAreLeftAlone) {
    auto settings = makeSettings();
    for (const std::string id : {"plain", "nobody"}) {
        settings->setThemeEnabled(true, id);
        settings->markBannerShown(id);
        EXPECT_FALSE(settings->isBannerShown(id));
    }
    EXPECT_FALSE(defaults->contains(ThemeSettings::enabledKey));
    EXPECT_FALSE(defaults->contains(ThemeSettings::bannerShownKey));
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_EQ(settings->musicURL("nobody"), std::nullopt);
    EXPECT_EQ(settings->themedCharacterIds(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ThemeSettingsTest, KeysOfAbsentCharactersStayStoredAndCountOnlyWhenTheyReturn) {
    auto settings = makeSettings();
    settings->setThemeEnabled(true, "B");
    const AnimationCharacter b = roster[1];
    roster.erase(roster.begin() + 1);
    EXPECT_FALSE(settings->isThemeEnabled("B"));
    EXPECT_EQ(stored(ThemeSettings::enabledKey), std::vector<std::string>{"halloween/B"});
    roster.push_back(b);
    EXPECT_TRUE(settings->isThemeEnabled("B"));
}

TEST_F(ThemeSettingsTest, TheFirstOfTwoEntriesWithOneIdDecides) {
    roster.insert(roster.begin(), character("A", std::nullopt, "https://music.test/first.mp3"));
    auto settings = makeSettings();
    EXPECT_FALSE(settings->theme("A"));
    EXPECT_EQ(settings->musicURL("A"), "https://music.test/first.mp3");
}

TEST_F(ThemeSettingsTest, OutfitsOfAnyRosterThemeAreAvailable) {
    roster.push_back(character("C", halloween("default-cape")));
    auto settings = makeSettings();
    struct Case {
        std::string outfit;
        bool unavailable;
    };
    for (const Case& c : std::vector<Case>{{"cape", false}, {"robe", false}, {"default-robe", true},
                                          {"default-cape", false}, {"tuxedo", true}}) {
        EXPECT_EQ(settings->isThemeUnavailable(c.outfit), c.unavailable) << c.outfit;
    }
}

TEST_F(ThemeSettingsTest, MistypedStoredSetsReadAsEmptyAndAreLogged) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    defaults->set(ThemeSettings::enabledKey, platform::DefaultsArray{std::string("halloween/A"), std::int64_t{3}});
    defaults->set(ThemeSettings::bannerShownKey, std::string("halloween/A"));
    auto settings = makeSettings();
    EXPECT_TRUE(settings->enabledKeys().empty());
    EXPECT_TRUE(settings->bannerShownKeys().empty());
    EXPECT_EQ(log->take("ThemeSettings", fernhollowlogger::LogLevel::warning).size(), 2u);
}

TEST_F(ThemeSettingsTest, RosterChangesOfTheStoreReachObservers) {
    auto store = std::make_shared<CharacterStore>(Assets{{"asset-A", "asset-B"}}, defaults);
    ThemeSettings settings(store, defaults, analytics::Analytics(recorder));
    int notifications = 0;
    settings.addObserver([&] { ++notifications; });
    store->update({roster[0]});
    EXPECT_GT(notifications, 0);
    EXPECT_EQ(settings.themedCharacterIds(), std::vector<std::string>{"A"});
}

// ---- banner

class ThemeBannerTest : public ThemeSettingsTest {
protected:
    void advance(std::chrono::milliseconds by) {
        main->runUntilIdle();
        clock->advance(by);
        main->runUntilIdle();
    }

    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<ThemeSettings> settings = makeSettings();
    std::shared_ptr<ThemeBannerModel> banner = ThemeBannerModel::make(settings, clock);
};

TEST_F(ThemeBannerTest, ABannerIsOfferedOncePerCharacterAndKindAlsoAfterARestart) {
    const testsupport::TemporaryFolder temporary("lumora-themes");
    const std::filesystem::path folder = temporary.path();
    defaults = platform::makeFileUserDefaults("lumora", folder);
    banner = ThemeBannerModel::make(makeSettings(), clock);
    banner->present("A");
    EXPECT_EQ(banner->presentedCharacterId(), "A");
    EXPECT_EQ(banner->presentedKind(), CharacterTheme::Kind::halloween);
    EXPECT_FALSE(banner->isOn());
    banner->markShown();
    banner->dismiss();
    EXPECT_FALSE(banner->presentedCharacterId());

    // The next launch reads the file afresh.
    defaults = platform::makeFileUserDefaults("lumora", folder);
    auto reopened = ThemeBannerModel::make(makeSettings(), clock);
    reopened->present("A");
    EXPECT_FALSE(reopened->presentedCharacterId());
    // Another character takes the banner down first; one without a theme leaves none.
    reopened->present("B");
    EXPECT_EQ(reopened->presentedCharacterId(), "B");
    reopened->present("plain");
    EXPECT_FALSE(reopened->presentedCharacterId());
}

TEST_F(ThemeBannerTest, TheBannerGoesDownThirtySecondsAfterTheLastToggle) {
    banner->present("A");
    banner->toggle();
    EXPECT_TRUE(banner->isOn());
    advance(std::chrono::seconds(20));
    banner->toggle();
    EXPECT_FALSE(settings->isThemeEnabled("A"));
    // Presenting the same character again does not touch the timer.
    banner->present("A");
    advance(std::chrono::seconds(29));
    EXPECT_EQ(banner->presentedCharacterId(), "A");
    EXPECT_EQ(clock->pendingTimers(), 1u);
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(banner->presentedCharacterId());
}

TEST_F(ThemeBannerTest, PresentingAnotherCharacterCancelsThePendingHide) {
    banner->present("A");
    banner->toggle();
    banner->present("B");
    EXPECT_EQ(banner->presentedCharacterId(), "B");
    advance(std::chrono::seconds(31));
    EXPECT_EQ(banner->presentedCharacterId(), "B");
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace
}  // namespace themetests
}  // namespace lumora::core
