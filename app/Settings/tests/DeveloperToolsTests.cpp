// The developer explorers over a real defaults file in a temporary folder,
// and the sidebar footer's actions over the remote-configuration store.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Executor.h"
#include "Core/Config/AppConfig.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Core/Config/InfoPlist.h"
#include "RemoteConfig/FeatureConfig.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/FeatureFlag.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "Settings/DeveloperExplorers.h"
#include "Settings/SettingsSidebarFooterModel.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
namespace ck = lumora::concurrencykit;
using Commit = AppConfigOverrideExplorer::Commit;

// Checks the developer screens' models from typed text to stored result. The explorer tests change
// values through one object and open the same defaults file again to see what was really written.
// The footer tests change overrides in the process-wide remote configuration and compute the
// footer's content afresh after each change. The remaining tests drive the copy badge with a
// hand-moved clock and check which configuration keys count as secret.
core::InfoPlist plist(const nlohmann::json& object) { return core::InfoPlist::parse(object.dump()).value(); }

// Of these entries only API_URL and WEB_SOCKET_URL become rows. CFBundleVersion has lower-case
// letters and NOUNDERSCORE lacks the underscore. ENV_ID and the numeric SENTRY_RATE are left out
// as well, although their names fit the pattern.
const nlohmann::json kConfiguration = {{"API_URL", "https://api.example.org"},
                                       {"WEB_SOCKET_URL", "wss://ws.example.org"},
                                       {"ENV_ID", "dev"},
                                       {"CFBundleVersion", "34"},
                                       {"NOUNDERSCORE", "x"},
                                       {"SENTRY_RATE", 0.5}};

struct ExplorerFixture : ::testing::Test {
    // Must stay above the defaults: members are initialised in declaration order and the defaults
    // need the folder's path. Destruction runs the other way, so the defaults go before the
    // folder.
    testsupport::TemporaryFolder folder{"lumora-settings-dev"};
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeFileUserDefaults("lumora", folder.path());

    // Each call builds a new override store over the same defaults, so a later store starts with
    // the overrides an earlier one saved.
    std::shared_ptr<core::AppConfigOverrideStore> store(const nlohmann::json& configuration = kConfiguration) {
        return std::make_shared<core::AppConfigOverrideStore>(defaults, plist(configuration));
    }
    // What a later launch reads from the file.
    std::shared_ptr<platform::UserDefaults> reopened() const { return platform::makeFileUserDefaults("lumora", folder.path()); }
};

AppConfigOverrideRow rowOf(const AppConfigOverrideExplorer& explorer, std::string_view key) {
    for (const auto& row : explorer.rows())
        if (row.key == key) return row;
    // A missing key is a non-fatal failure: the test is marked failed but goes on with an empty
    // row.
    ADD_FAILURE() << "no row " << key;
    return {};
}

TEST_F(ExplorerFixture, onlyUpperCaseKeysWithAnUnderscoreAreListedWithTheirEffectiveValues) {
    AppConfigOverrideExplorer explorer(store());
    EXPECT_EQ(explorer.rows(), (std::vector<AppConfigOverrideRow>{{"API_URL", "https://api.example.org", false},
                                                                   {"WEB_SOCKET_URL", "wss://ws.example.org", false}}));
    EXPECT_FALSE(explorer.hasOverrides());

    AppConfigOverrideExplorer empty(store({{"ENV_ID", "dev"}, {"CFBundleVersion", "1"}}));
    EXPECT_TRUE(empty.rows().empty());
}

TEST_F(ExplorerFixture, theCommitRuleStoresRejectsOrIgnoresTheTypedText) {
    auto overrides = store();
    AppConfigOverrideExplorer explorer(overrides);
    int notices = 0;
    overrides->addObserver([&] { ++notices; });

    // The unchanged text stores nothing, even without an override.
    EXPECT_EQ(explorer.commit(rowOf(explorer, "WEB_SOCKET_URL"), "wss://ws.example.org"), Commit::unchanged);
    EXPECT_EQ(notices, 0);

    struct Case {
        const char* key;
        std::string typed;
        Commit outcome;
        std::string stored;  // the effective value afterwards
    };
    const Case cases[] = {
        {"API_URL", "  http://localhost:8080\n", Commit::stored, "http://localhost:8080"},
        {"API_URL", "no scheme here", Commit::rejected, "http://localhost:8080"},
        {"API_URL", "", Commit::rejected, "http://localhost:8080"},
        {"WEB_SOCKET_URL", " spaced ", Commit::stored, " spaced "},
        {"WEB_SOCKET_URL", "", Commit::stored, ""},
    };
    for (const auto& c : cases) {
        // The parentheses make the typed std::string join first; adding the key directly to the
        // literal would add two char pointers, which does not compile.
        SCOPED_TRACE(c.key + (": \"" + c.typed + "\""));
        EXPECT_EQ(explorer.commit(rowOf(explorer, c.key), c.typed), c.outcome);
        EXPECT_EQ(rowOf(explorer, c.key).value, c.stored);
        // Holds after a rejection too, because the first case already stored an override for that
        // key.
        EXPECT_TRUE(rowOf(explorer, c.key).isOverridden);
    }
    // Three of the five cases were stored; the two rejected ones notified nobody.
    EXPECT_EQ(notices, 3);

    // Spaces around the unchanged address store that same address as an override.
    AppConfigOverrideExplorer fresh(store());
    fresh.reset("API_URL");
    EXPECT_EQ(fresh.commit(rowOf(fresh, "API_URL"), " https://api.example.org "), Commit::stored);
    EXPECT_EQ(rowOf(fresh, "API_URL"), (AppConfigOverrideRow{"API_URL", "https://api.example.org", true}));

    // An empty override reaches the file and the next launch's configuration reads it.
    EXPECT_EQ(core::loadOverrides(*reopened()).at("WEB_SOCKET_URL"), "");
}

TEST_F(ExplorerFixture, resetsBringBackTheBuildValueAndResetAllClearsKeysNoLongerListed) {
    // An override of a key an older build had.
    core::saveOverrides({{"OLD_KEY", "kept"}}, *defaults);
    AppConfigOverrideExplorer explorer(store());
    EXPECT_TRUE(explorer.hasOverrides());
    ASSERT_EQ(explorer.commit(rowOf(explorer, "API_URL"), "https://staging.example.org"), Commit::stored);

    explorer.reset("API_URL");
    EXPECT_EQ(rowOf(explorer, "API_URL"), (AppConfigOverrideRow{"API_URL", "https://api.example.org", false}));
    // Still true because of OLD_KEY, which has no row and so cannot be reset one by one; resetAll
    // is what clears it.
    EXPECT_TRUE(explorer.hasOverrides());

    explorer.resetAll();
    EXPECT_FALSE(explorer.hasOverrides());
    EXPECT_TRUE(core::loadOverrides(*reopened()).empty());
}

TEST_F(ExplorerFixture, theDefaultsExplorerListsFiltersByKeyAndDescribesValuesAsTheFileDoes) {
    defaults->set("appConfig.overrides.v1", platform::DefaultsData{'{', '}'});
    defaults->set("LumoraDesktop.WindowState", "compact");
    defaults->set("hasSeenIntro", true);
    defaults->set("volume", 0.25);
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this entry covers a key and a value
    // that JSON text cannot carry directly.
    defaults->set(std::string("bad\xff" "key"), std::string("\xfe"));
    defaults->set("list", platform::DefaultsArray{1, "two"});

    UserDefaultsExplorer explorer(reopened());
    // Nothing is listed until the first reload.
    EXPECT_TRUE(explorer.filteredKeys().empty());
    explorer.reload();
    // Keys come in plain byte order: the capital L sorts before every lower-case letter.
    EXPECT_EQ(explorer.filteredKeys(), (std::vector<std::string>{"LumoraDesktop.WindowState", "appConfig.overrides.v1",
                                                                 std::string("bad\xff" "key"), "hasSeenIntro", "list",
                                                                 "volume"}));
    EXPECT_EQ(explorer.description("LumoraDesktop.WindowState"), "\"compact\"");
    // Bytes are wrapped in an object as base64: the two bytes of {} become e30=. The invalid
    // string below gets its own wrapper, where the single byte 0xfe becomes /g==.
    EXPECT_EQ(explorer.description("appConfig.overrides.v1"), R"({"$data":"e30="})");
    EXPECT_EQ(explorer.description(std::string("bad\xff" "key")), R"({"$string":"/g=="})");
    EXPECT_EQ(explorer.description("hasSeenIntro"), "true");
    EXPECT_EQ(explorer.description("volume"), "0.25");
    EXPECT_EQ(explorer.description("list"), R"([1,"two"])");
    // An unknown key gives empty text. Stored strings are shown in quotes, so the two stay
    // distinct.
    EXPECT_EQ(explorer.description("gone"), "");

    struct Case {
        std::string search;
        std::vector<std::string> keys;
    };
    // The search looks for a part of the key and ignores case. The last case keeps its trailing
    // space: cut down to "e" it would match keys such as volume.
    const Case cases[] = {
        {"WINDOWSTATE", {"LumoraDesktop.WindowState"}},
        {"Overrides.V1", {"appConfig.overrides.v1"}},
        {"compact", {}},  // in a value only
        {"e ", {}},       // never trimmed
    };
    for (const auto& c : cases) {
        explorer.setSearch(c.search);
        EXPECT_EQ(explorer.filteredKeys(), c.keys) << c.search;
    }
    explorer.setSearch("");
    EXPECT_EQ(explorer.filteredKeys().size(), 6u);
}

TEST_F(ExplorerFixture, resettingRemovesTheKeyFromTheFileAndReloads) {
    defaults->set("a", 1);
    defaults->set("z.last", 2);
    UserDefaultsExplorer explorer(defaults);
    explorer.reload();
    explorer.reset("z.last");
    EXPECT_EQ(explorer.filteredKeys(), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(reopened()->contains("z.last"));
    // Gone already: nothing removed, reloaded all the same.
    defaults->set("b", 3);
    explorer.reset("z.last");
    EXPECT_EQ(explorer.filteredKeys(), (std::vector<std::string>{"a", "b"}));

    // Another name in the same folder is a separate set of keys, so the entries above do not show
    // up.
    UserDefaultsExplorer fresh(platform::makeFileUserDefaults("other", folder.path()));
    fresh.reload();
    EXPECT_TRUE(fresh.filteredKeys().empty());
}

TEST_F(ExplorerFixture, anOpenOverrideStoreWritesBackOverridesResetInTheDefaultsAtItsNextChange) {
    auto overrides = store();
    AppConfigOverrideExplorer environments(overrides);
    ASSERT_EQ(environments.commit(rowOf(environments, "WEB_SOCKET_URL"), "wss://a"), Commit::stored);
    UserDefaultsExplorer saved(defaults);
    saved.reload();
    // Removes the saved entry underneath the override store, whose copy in memory is not touched.
    saved.reset(core::appConfigOverridesDefaultsKey);
    EXPECT_FALSE(reopened()->contains(core::appConfigOverridesDefaultsKey));
    // Still in memory, and written back whole by the next edit.
    EXPECT_TRUE(rowOf(environments, "WEB_SOCKET_URL").isOverridden);
    // Committing one key saves the whole map, so the WEB_SOCKET_URL override returns to the file
    // together with the new API_URL.
    ASSERT_EQ(environments.commit(rowOf(environments, "API_URL"), "https://b.example.org"), Commit::stored);
    EXPECT_EQ(core::loadOverrides(*reopened()),
              (core::AppConfigOverrides{{"API_URL", "https://b.example.org"}, {"WEB_SOCKET_URL", "wss://a"}}));
}

// The footer's actions through the real remote-configuration store, whose
// developer overrides stand in for remote values.
struct FooterFixture : ::testing::Test {
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<remoteconfig::testsupport::TestRemoteSource> remote =
        std::make_shared<remoteconfig::testsupport::TestRemoteSource>();

    FooterFixture() {
        // The remote configuration is shared by the whole process, so the executor is installed
        // and earlier state cleared before this test's source is configured.
        ck::setMainExecutor(main);
        remoteconfig::RemoteConfig::resetForTesting();
        remoteconfig::RemoteConfig::configure(remote, platform::makeInMemoryUserDefaults());
    }
    ~FooterFixture() override {
        // Queued jobs run while the configuration and the executor they may use are still in
        // place.
        main->runUntilIdle();
        remoteconfig::RemoteConfig::resetForTesting();
        ck::setMainExecutor(nullptr);
    }
    void override(const std::string& name, bool enabled, std::optional<std::string_view> payload = std::nullopt) {
        remoteconfig::RemoteConfig::overrides()->setOverride(remoteconfig::testsupport::raw(enabled, std::nullopt, payload),
                                                            name);
    }
    // Builds the flag and config readers anew on each call, so the result reflects the overrides
    // set just before.
    static SidebarFooterContent resolved() {
        namespace RC = remoteconfig::RemoteConfig;
        remoteconfig::FeatureFlag share(RC::settingsShare), review(RC::settingsReview);
        remoteconfig::FeatureConfig<std::optional<core::DiscordCommunityConfiguration>> community(RC::discordCommunity);
        return sidebarFooterContent(share.isEnabled(), review.isEnabled(), community.value());
    }
};

TEST_F(FooterFixture, theActionsFollowTheFlagsAndTheCommunityLink) {
    using enum SidebarFooterAction;
    // Without overrides, sharing and review are on and there is no community link.
    EXPECT_EQ(resolved(), (SidebarFooterContent{{share, rate, contactSupport}, std::nullopt}));

    override("settings-share", false);
    EXPECT_EQ(resolved(), (SidebarFooterContent{{rate, contactSupport}, std::nullopt}));

    override("settings-review", false);
    // Turning off review takes contact support away too: in these cases it appears only beside
    // another action.
    EXPECT_EQ(resolved(), (SidebarFooterContent{{}, std::nullopt}));

    // A link needs the https scheme and a host, so this one and the host-less one below are
    // refused although the entry is enabled. The scheme is compared without regard to case, and
    // the accepted link keeps its spelling, as the last case shows with HTTPS.
    override("discord-community", true, R"({"url":"http://chat.example.org/invite"})");
    EXPECT_EQ(resolved(), (SidebarFooterContent{{}, std::nullopt}));
    override("discord-community", true, R"({"url":"https:///no-host"})");
    EXPECT_EQ(resolved(), (SidebarFooterContent{{}, std::nullopt}));

    // A switched-off entry resolves to its default: no link.
    override("discord-community", false, R"({"url":"https://chat.example.org/invite"})");
    EXPECT_EQ(resolved(), (SidebarFooterContent{{}, std::nullopt}));
    override("discord-community", true, R"({"url":"HTTPS://chat.example.org/invite"})");
    EXPECT_EQ(resolved(), (SidebarFooterContent{{community, contactSupport}, "HTTPS://chat.example.org/invite"}));
}

TEST(CopyBadgeTests, aSecondCopyKeepsTheBadgeUntilTwoSecondsAfterIt) {
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    auto clock = std::make_shared<ck::TestClock>();
    {
        auto badge = CopyBadge::make(clock);
        int changes = 0;
        badge->addObserver([&] { ++changes; });
        // The first drain lets a wait begun by copied() register with the clock; otherwise time
        // would move before the wait exists. The second runs whatever the new time has released.
        auto advance = [&](std::chrono::milliseconds by) {
            main->runUntilIdle();
            clock->advance(by);
            main->runUntilIdle();
        };
        badge->copied();
        advance(std::chrono::milliseconds(1500));
        EXPECT_TRUE(badge->isShown());
        // The second copy comes at 1.5 s and moves the end from 2 s to 3.5 s. At 3.499 s the badge
        // is still shown, and one millisecond later it is gone.
        badge->copied();
        EXPECT_EQ(badge->copyTrigger(), 2);
        advance(std::chrono::milliseconds(1999));
        EXPECT_TRUE(badge->isShown());
        advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(badge->isShown());
        // One change for each of the two copies and one for hiding.
        EXPECT_EQ(changes, 3);

        // Leaving the screen drops the wait: the count stays.
        badge->copied();
        badge->cancel();
        advance(std::chrono::seconds(3));
        // The count began again after the badge hid, so this copy makes it 1. Had the cancelled
        // wait still run, the three seconds would have hidden the badge and cleared the count.
        EXPECT_EQ(badge->copyTrigger(), 1);
    }
    main->runUntilIdle();
    ck::setMainExecutor(nullptr);
}

TEST(SecretConfigKeys, keysNamingASecretAreMaskedAndAddressesOfOneAreNot) {
    // A key is split into words at underscores, hyphens and dots, and case is ignored. A secret
    // word marks it unless the last word names an address: GOOGLE_TOKEN_URL and
    // ACCESS_TOKEN_ENDPOINT are shown, while TOKEN_URL_SECRET ends in a secret word and is masked.
    // An empty key or a lone underscore has no words and is not secret.
    const std::pair<std::string_view, bool> cases[] = {
        // The build configuration's overridable keys.
        {"API_URL", false},
        {"ERROR_TRACKING_DSN", true},
        {"GOOGLE_AUTHORIZATION_URL", false},
        {"GOOGLE_CLIENT_ID", false},
        {"GOOGLE_CLIENT_SECRET", true},
        {"GOOGLE_TOKEN_URL", false},
        {"PRODUCT_ANALYTICS_HOST", false},
        {"PRODUCT_ANALYTICS_TOKEN", true},
        // Other word parts and orders.
        {"DB_PASSWORD", true},
        {"SIGNING_KEY", true},
        {"SECRET_KEY_BASE", true},
        {"TOKEN_URL_SECRET", true},
        {"ACCESS_TOKEN_ENDPOINT", false},
        {"SERVICE_CREDENTIALS", true},
        {"push-api-key", true},
        {"vault.password", true},
        // A secret word only inside a longer word is not one.
        {"KEYBOARD_LAYOUT", false},
        {"MONKEY_NAME", false},
        {"TOKENIZER_MODE", false},
        {"SECRETARY_EMAIL", false},
        {"", false},
        {"_", false},
    };
    for (const auto& [key, secret] : cases) EXPECT_EQ(isSecretConfigKey(key), secret) << key;
}

}  // namespace
