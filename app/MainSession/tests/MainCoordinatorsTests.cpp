// The main window's Qt-free pieces: the music switch, the product links and
// the developer voice-agent address, the voice-session configuration, the
// character-media cache's first access and the agent coordinator's scene rules.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/testing/Recorders.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/App/SystemInfo.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Config/AppConfig.h"
#include "Core/Config/InfoPlist.h"
#include "SDK/SessionManager.h"
#include "SDK/tests/ScriptedRenderingEngine.h"
#include "MainSession/AgentCoordinator.h"
#include "MainSession/CharacterMediaCache.h"
#include "MainSession/CharacterMusicSettingsModel.h"
#include "MainSession/ProductLinks.h"
#include "MainSession/VoiceSessionConfiguration.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using analytics::testing::ProviderCall;
using analytics::testing::RecordingProvider;

// ---- Music setting ----

struct MusicSetting : ::testing::Test {
    // The preference writes to these same defaults, so a test can look at the stored key itself as
    // well as at what the preference makes of it.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<RecordingProvider> recorder = std::make_shared<RecordingProvider>();
    std::shared_ptr<core::CharacterMusicPreference> preference = std::make_shared<core::CharacterMusicPreference>(defaults);

    // Each call returns a new model, which takes its starting value from the preference at that
    // moment. A test that wants another starting value has to change the preference before calling
    // this.
    CharacterMusicSettingsModel model() {
        return CharacterMusicSettingsModel(
            preference, std::make_shared<core::SettingsAnalyticsProvider>(analytics::Analytics(recorder)));
    }
    std::vector<ProviderCall> events() const {
        std::vector<ProviderCall> tracked;
        for (const auto& call : recorder->calls()) {
            // The recorder keeps other provider calls as well; only the "track" ones are events,
            // so the counts below are not upset by the rest.
            if (call.operation == "track") tracked.push_back(call);
        }
        return tracked;
    }
};

TEST_F(MusicSetting, ARealChangeWritesThePreferenceTellsObserversAndReportsOldAndNew) {
    auto settings = model();
    ASSERT_TRUE(settings.isEnabled());  // absent counts as on
    int told = 0;
    settings.addObserver([&] { ++told; });

    settings.setEnabled(true);  // the current value: nothing at all
    EXPECT_EQ(told, 0);
    // The key stays absent after the call, so an unset preference is not turned into a stored "on"
    // by a call that changes nothing.
    EXPECT_FALSE(defaults->contains(core::CharacterMusicPreference::key));
    EXPECT_TRUE(events().empty());

    settings.setEnabled(false);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(preference->isEnabled());
    // The raw key is read next to the preference, to show that the new value reached the store and
    // not just an object in memory.
    EXPECT_FALSE(defaults->boolValue(core::CharacterMusicPreference::key));
    const auto tracked = events();
    ASSERT_EQ(tracked.size(), 1U);
    const auto& event = tracked[0];
    EXPECT_EQ(event.name, "setting_change");
    ASSERT_TRUE(event.values);
    EXPECT_EQ(event.values->at("setting_name"), analytics::AnalyticsValue("character_music"));
    // Both values are reported as text, not as booleans. The old one is "true" although nothing
    // was ever stored, because an absent key counts as on.
    EXPECT_EQ(event.values->at("new_value"), analytics::AnalyticsValue("false"));
    EXPECT_EQ(event.values->at("old_value"), analytics::AnalyticsValue("true"));

    // Off is now the current value, so a second call is as silent as the first one was for on:
    // still one notice and one event.
    settings.setEnabled(false);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(events().size(), 1U);
}

TEST_F(MusicSetting, IsSeededFromTheStoredPreference) {
    // Written before model() is called, as the model reads the preference when it is built.
    preference->setEnabled(false);
    EXPECT_FALSE(model().isEnabled());
}

// ---- Product links and the developer voice-agent address ----

TEST(ProductLinksTest, LinksAreBuiltFromTheFlavourAddresses) {
    const auto plist = core::InfoPlist::parse(
        R"({"LMWebsiteURL": "https://example.test/app", "LMAppStorePageURL": "https://store.example.test/app/42"})");
    ASSERT_TRUE(plist);
    // links() is called directly because the accessors keep the build's own links for the whole
    // process and could not show these test addresses.
    const auto links = Website::links(*plist);
    EXPECT_EQ(links.home, "https://example.test/app");
    EXPECT_EQ(links.privacy, "https://example.test/app/privacy");
    EXPECT_EQ(links.terms, "https://example.test/app/terms");
    EXPECT_EQ(links.appStorePage, "https://store.example.test/app/42");
    EXPECT_EQ(links.writeReviewPage, "https://store.example.test/app/42?action=write-review");

    // The build's own flavour has both addresses, and a trailing slash never doubles.
    ASSERT_TRUE(core::InfoPlist::main().string("LMWebsiteURL"));
    ASSERT_TRUE(core::InfoPlist::main().string("LMAppStorePageURL"));
    EXPECT_EQ(Website::privacy(), appendingPathComponent(*core::InfoPlist::main().string("LMWebsiteURL"), "privacy"));
    // The slashes after the scheme cannot match, as the host follows them; only a doubled slash
    // before the last component would.
    EXPECT_EQ(Website::privacy().find("//privacy"), std::string::npos) << Website::privacy();
    EXPECT_EQ(Website::writeReviewPage(), Website::appStorePage() + "?action=write-review");
}

TEST(DevelopmentVoiceAgentURLTest, OnlyADeveloperBuildWithTheSwitchOnAndAnAddressWithSchemeAndHost) {
    struct Row {
        const char* name;
        bool developer;
        // Three cases: absent leaves the key unwritten, while false and true are stored.
        std::optional<bool> enabled;
        std::optional<std::string> url;
        std::optional<std::string> expected;
    };
    // Each of the first eight rows breaks one condition and meets those checked before it, so an
    // empty answer points to that condition. The last two rows show the accepted cases:
    // surrounding whitespace is removed, and the scheme need not be a WebSocket one.
    const std::vector<Row> rows = {
        {"release build", false, true, "ws://127.0.0.1:7860/", std::nullopt},
        {"switch absent", true, std::nullopt, "ws://127.0.0.1:7860/", std::nullopt},
        {"switch off", true, false, "ws://127.0.0.1:7860/", std::nullopt},
        {"no address", true, true, std::nullopt, std::nullopt},
        {"spaces only", true, true, "   \n\t ", std::nullopt},
        {"no scheme", true, true, "127.0.0.1:7860", std::nullopt},
        {"no host", true, true, "ws:///agent", std::nullopt},
        {"not a URL", true, true, "ws://bad host/", std::nullopt},
        {"trimmed", true, true, "  ws://127.0.0.1:7860/  \n", "ws://127.0.0.1:7860/"},
        {"any scheme", true, true, "https://agent.example.test", "https://agent.example.test"},
    };
    for (const auto& row : rows) {
        core::AppConfig config;
        config.isDevBuild = row.developer;
        auto defaults = platform::makeInMemoryUserDefaults();
        // An absent value leaves its key out of the new defaults, so "switch absent" and "no
        // address" test a missing key and not a stored false or empty text.
        if (row.enabled) defaults->set(kDevelopmentVoiceAgentEnabledKey, *row.enabled);
        if (row.url) defaults->set(kDevelopmentVoiceAgentURLKey, *row.url);
        EXPECT_EQ(developmentVoiceAgentURL(config, *defaults), row.expected) << row.name;
    }
}

// ---- Voice-session configuration ----

TEST(VoiceSessionConfigurationTest, FourHeadersAnEmptyBodyThirtySecondsAndTheRetryPolicy) {
    core::AppConfig config;
    config.apiURL = "http://127.0.0.1:8787/";
    config.buildVersion = "1.4.2";
    core::SystemInfo system;
    system.locale.languageCode = "de";
    // The two locale fields travel separately: the whole ordered list goes into the configuration,
    // while the language header carries just the code "de".
    system.locale.preferredLanguages = {"de-AT", "en-GB"};

    const auto configuration = voiceSessionConfiguration(config, system, std::nullopt, "ivy", "tok-7");
    EXPECT_EQ(configuration.host, "http://127.0.0.1:8787/");
    EXPECT_EQ(configuration.startPath, "api/voice/session");
    // The host ends in a slash and the path starts without one, and the joined address has exactly
    // one between them.
    EXPECT_EQ(configuration.startURL(), "http://127.0.0.1:8787/api/voice/session");
    EXPECT_EQ(configuration.characterId, "ivy");
    EXPECT_EQ(configuration.sttMode, pipecatconversationprovider::PipecatSTTMode::ptt);
    EXPECT_EQ(configuration.preferredLanguages, (std::vector<std::string>{"de-AT", "en-GB"}));
    EXPECT_TRUE(configuration.startRequestBody.empty());
    // The whole map is compared, so an extra header fails as surely as a missing one. The test
    // never sets the platform, so "macos" is what a default SystemInfo holds.
    EXPECT_EQ(configuration.startRequestHeaders, (std::map<std::string, std::string>{
                                                     {"Authorization", "Bearer tok-7"},
                                                     {"X-App-Language", "de"},
                                                     {"X-App-Version", "1.4.2"},
                                                     {"X-Platform", "macos"},
                                                 }));
    EXPECT_EQ(configuration.requestTimeout, 30.0);
    EXPECT_EQ(configuration.retryPolicy, pipecatconversationprovider::ConversationRetryPolicy::make(10, 500, 8000, 0.2));
    EXPECT_EQ(configuration.retryPolicy.maxAttempts, 10);
    // Without a developer address there is no direct connection, which leaves the start request as
    // the way in.
    EXPECT_EQ(configuration.connection, std::nullopt);
}

TEST(VoiceSessionConfigurationTest, ADeveloperAddressGivesAFreshAgentPathPerCall) {
    // The two addresses differ only in the trailing slash, and both must lead to the same prefix.
    const auto first = voiceSessionConfiguration({}, {}, "ws://127.0.0.1:7860", "ivy", "t");
    const auto second = voiceSessionConfiguration({}, {}, "ws://127.0.0.1:7860/", "ivy", "t");
    ASSERT_TRUE(first.connection && second.connection);
    const std::string prefix = "ws://127.0.0.1:7860/ws/ivy_";
    // rfind() with position 0 can match only at the very start, which makes this a "starts with"
    // test.
    ASSERT_EQ(first.connection->rfind(prefix, 0), 0U) << *first.connection;
    ASSERT_EQ(second.connection->rfind(prefix, 0), 0U) << *second.connection;
    const std::string id = first.connection->substr(prefix.size());
    // A UUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36U);
    // Both share the prefix checked above, so what differs can only be the UUID.
    EXPECT_NE(*first.connection, *second.connection);
    EXPECT_TRUE(first.startRequestBody.empty());
}

// ---- Character-media cache ----

TEST(CharacterMediaCacheTest, TheFirstAccessRemovesTheOldFolderAndKeepsTheMediaCache) {
    testsupport::TemporaryFolder caches("lumora-character-media");
    // The old file sits one level down, so the removal has to take the whole tree; deleting a
    // folder that is not empty without its contents would fail.
    std::filesystem::create_directories(caches / "CharacterMedia" / "nested");
    std::ofstream(caches / "CharacterMedia" / "nested" / "old.png") << "old";
    // A neighbour in the same caches folder, with a file in it, shows that the clean-up is limited
    // to the old folder and that an existing media cache is taken over with its contents.
    std::filesystem::create_directories(caches / "MediaCache");
    std::ofstream(caches / "MediaCache" / "kept.mp3") << "kept";

    auto cache = makeCharacterMediaCache(caches.path(), {});
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(std::filesystem::exists(caches / "CharacterMedia"));
    EXPECT_TRUE(std::filesystem::exists(caches / "MediaCache" / "kept.mp3"));
    EXPECT_EQ(cache->options().directory, caches / "MediaCache");
    // 314,572,800 bytes are 300 times 1,048,576, that is 300 MiB.
    EXPECT_EQ(cache->options().sizeLimit, 314'572'800U);
    EXPECT_NE(cache->store(), nullptr);

    // Without an old folder the cache is made all the same.
    testsupport::TemporaryFolder fresh("lumora-character-media");
    auto second = makeCharacterMediaCache(fresh.path(), {});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->store(), nullptr);
}

// ---- Agent coordinator ----

core::AnimationCharacter themed(std::string id, std::string cloth) {
    core::AnimationCharacter character;
    character.id = id;
    character.assetId = id + "-asset";
    core::CharacterTheme theme;
    theme.kind = core::CharacterTheme::Kind::halloween;
    // The theme's outfit name is what the seasonal flag is matched against in the test below.
    theme.outfit.cloth = std::move(cloth);
    character.theme = theme;
    return character;
}

struct AgentCoordinatorTest : ::testing::Test {
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<sdk::testing::ScriptedRenderingEngine> engine = std::make_shared<sdk::testing::ScriptedRenderingEngine>();
    std::shared_ptr<sdk::SessionManager> manager;
    std::vector<core::AnimationCharacter> roster = {themed("ivy", "ivy_witch"), themed("wren", "wren_pumpkin")};
    std::shared_ptr<core::ThemeSettings> themes;
    std::shared_ptr<AgentCoordinator> coordinator;

    void SetUp() override {
        // The process-wide main executor is set before anything is built, so that main-thread work
        // started by the objects below lands in this queue and runs when the test says.
        ck::setMainExecutor(main);
        manager = std::make_shared<sdk::SessionManager>(engine);
        // The roster is handed over as a function that reads the fixture's member, so the fixture
        // has to outlive the calls made to it.
        themes = std::make_shared<core::ThemeSettings>([this] { return roster; }, platform::makeInMemoryUserDefaults());
        coordinator = AgentCoordinator::make(manager, "http://127.0.0.1:9/", themes);
        main->runUntilIdle();
    }
    void TearDown() override {
        // The coordinator is released first and the queue then run dry, so that work left by its
        // release still finds this executor. Clearing the global last keeps the next test from
        // inheriting it.
        coordinator.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
};

TEST_F(AgentCoordinatorTest, TheSeasonalFlagHoldsOnlyForARosterThemeOutfit) {
    struct Row {
        const char* name;
        std::optional<std::string> outfit;
        bool halloween;
    };
    // The flag looks at the outfit alone: "wren_pumpkin" counts because a roster character's theme
    // names it, although the scene says nothing of which character wears it. An ordinary outfit,
    // an empty name and no outfit all give false.
    const std::vector<Row> rows = {
        {"no outfit", std::nullopt, false},
        {"a roster character's theme outfit", "wren_pumpkin", true},
        {"another outfit", "ivy_default", false},
        {"empty outfit", "", false},
    };
    for (const auto& row : rows) {
        renderingcontracts::SceneVisualState scene;
        scene.outfitId = row.outfit;
        // The animation and the speaking flag are the same in each row, so the checks below show
        // that dancing and speaking do not depend on the outfit.
        scene.activeBodyAnimationStates = {"dance_slow"};
        scene.isSpeaking = true;
        const auto state = coordinator->visualState(scene);
        EXPECT_EQ(state.halloween, row.halloween) << row.name;
        EXPECT_TRUE(state.dancing) << row.name;
        EXPECT_TRUE(state.speaking) << row.name;
        EXPECT_FALSE(state.popcorn) << row.name;
    }
}

TEST_F(AgentCoordinatorTest, ATokenBeforeAnySessionFailsAsUnavailable) {
    auto source = coordinator->tokenSource("ivy");
    std::exception_ptr failure;
    // The lambda captures nothing and takes what it needs as parameters. A coroutine's parameters
    // are kept in its frame, whereas captures would live in the temporary lambda, which is gone
    // before the task runs. The failure is passed by reference, so it must outlive the task; the
    // queue is run dry within this scope.
    auto handle = ck::spawn(main, [](auto source, std::exception_ptr& failure) -> ck::Task<void> {
        try {
            (void)co_await source();
        } catch (...) {
            failure = std::current_exception();
        }
    }(source, failure));
    main->runUntilIdle();
    // Being done after one run of the queue shows that the source fails at once and does not wait
    // for a session to appear.
    ASSERT_TRUE(handle.isDone());
    // Rethrowing a null exception pointer is undefined, so the test stops here if nothing was
    // caught.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), AgentMintUnavailable);
    // Asking for a token does not bring a session API into being as a side effect.
    EXPECT_FALSE(coordinator->hasSessionAPI());
}

}  // namespace
}  // namespace lumora::ui
