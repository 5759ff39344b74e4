/*
 * Checks how AppConfig::build combines an InfoPlist with overrides stored in the defaults.
 * Info.plist values are the base, and overrides count only when ENV_ID is exactly the development
 * identifier. Missing optional keys turn into empty text or a default, while a missing required
 * key or an unusable API URL ends the process, which the death tests observe. Most cases take
 * developmentInfo, change a key and parse it through plist. The rest cover the token destination
 * policy derived from a configuration and the preview configuration switched on by an environment
 * variable.
 */
#include "Core/Config/AppConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "API/AuthenticatedWebSocket.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

using platform::DefaultsData;
using platform::makeInMemoryUserDefaults;

// Copies the bytes unchecked, so a test can also store broken JSON or invalid UTF-8.
DefaultsData jsonData(const std::string& text) { return DefaultsData(text.begin(), text.end()); }

// A complete development-build configuration; tests change one key at a time.
nlohmann::json developmentInfo() {
    // ENV_ID holds the development identifier, so overrides count by default; a test for any other
    // build has to change or erase that key.
    return {
        {"API_URL", "https://api.example.test/"},
        {"CFBundleShortVersionString", "2.3.0"},
        {"CFBundleVersion", "412"},
        {"ENV_ID", std::string(developmentEnvironmentID)},
        {"ERROR_TRACKING_DSN", "https://key@errors.example.test/7"},
        {"GOOGLE_CLIENT_ID", "client-id"},
        {"GOOGLE_AUTHORIZATION_URL", "https://id.example.test/authorize"},
        {"GOOGLE_TOKEN_URL", "https://id.example.test/token"},
        {"GOOGLE_CLIENT_SECRET", "installed-app-secret"},
        {"PRODUCT_ANALYTICS_TOKEN", "token"},
        {"PRODUCT_ANALYTICS_HOST", "https://analytics.example.test"},
        {"LMMacOSDistributionChannel", "direct"},
        {"LMAppleWebAuthCallbackScheme", "lumora"},
    };
}

// Goes through real JSON text and the real parser. The argument must be a JSON object, because
// parse gives no value for an array.
InfoPlist plist(const nlohmann::json& object) { return InfoPlist::parse(object.dump()).value(); }

// Stores the dictionary as data. The same JSON stored as a string would be read as no override.
std::shared_ptr<platform::UserDefaults> defaultsWithOverrides(const nlohmann::json& overrides) {
    auto defaults = makeInMemoryUserDefaults();
    defaults->set(appConfigOverridesDefaultsKey, jsonData(overrides.dump()));
    return defaults;
}

// contains and string answer different questions: NUMBER is present but has no text, so string
// gives nullopt just as it does for MISSING. Parsing needs a JSON object at the top, so a
// well-formed array is refused like broken text.
TEST(InfoPlistTest, OnlyStringValuesCountAsText) {
    const InfoPlist info = plist({{"A_KEY", "text"}, {"NUMBER", 3}, {"FLAG", true}});
    EXPECT_EQ(info.string("A_KEY"), "text");
    EXPECT_EQ(info.string("NUMBER"), std::nullopt);
    EXPECT_TRUE(info.contains("NUMBER"));
    EXPECT_EQ(info.string("MISSING"), std::nullopt);
    EXPECT_EQ(info.stringKeys(), std::vector<std::string>{"A_KEY"});
    EXPECT_FALSE(InfoPlist::parse("[1, 2]"));
    EXPECT_FALSE(InfoPlist::parse("{ broken"));
}

TEST(InfoPlistTest, CompiledInConfigurationBuilds) {
    const InfoPlist& info = InfoPlist::main();
    // The API URL and the versions are checked for presence only, so the test holds when their
    // values change.
    EXPECT_TRUE(info.string("API_URL"));
    EXPECT_TRUE(info.string("CFBundleShortVersionString"));
    EXPECT_TRUE(info.string("CFBundleVersion"));
    EXPECT_EQ(info.string("LMMacOSDistributionChannel"), "direct");
    // Reaching the next line already shows that the required keys are there, because build ends
    // the process when one is missing.
    const AppConfig config = AppConfig::build(info, *makeInMemoryUserDefaults());
    EXPECT_EQ(config.macOSDistributionChannel, MacOSDistributionChannel::direct);
}

TEST(AppConfigTest, BuildsEveryFieldFromTheInfoPlist) {
    const AppConfig config = AppConfig::build(plist(developmentInfo()), *makeInMemoryUserDefaults());
    EXPECT_EQ(config.apiURL, "https://api.example.test/");
    EXPECT_EQ(config.buildVersion, "2.3.0");
    EXPECT_EQ(config.buildNumber, "412");
    EXPECT_TRUE(config.isDevBuild);
    EXPECT_EQ(config.errorTrackingDSN, "https://key@errors.example.test/7");
    EXPECT_EQ(config.googleClientID, "client-id");
    EXPECT_EQ(config.productAnalyticsToken, "token");
    EXPECT_EQ(config.productAnalyticsHost, "https://analytics.example.test");
    // developmentInfo has no key for this value; it is the same text that the preview
    // configuration carries.
    EXPECT_EQ(config.appGroupID, "group.com.fernhollow.lumora.broadcast");
    EXPECT_EQ(config.macOSDistributionChannel, MacOSDistributionChannel::direct);
    EXPECT_EQ(config.appleWebAuthCallbackScheme, "lumora");
    EXPECT_EQ(config.googleAuthorizationURL, "https://id.example.test/authorize");
    EXPECT_EQ(config.googleTokenURL, "https://id.example.test/token");
    EXPECT_EQ(config.googleClientSecret, "installed-app-secret");
}

TEST(AppConfigTest, OptionalKeysDefaultToEmptyText) {
    nlohmann::json info = developmentInfo();
    for (const char* key : {"ERROR_TRACKING_DSN", "GOOGLE_CLIENT_ID", "LMAppleWebAuthCallbackScheme", "ENV_ID",
                            "LMMacOSDistributionChannel"}) {
        info.erase(key);
    }
    // The key was erased above and comes back as a number, which must give the same empty text as
    // a missing key.
    info["GOOGLE_CLIENT_ID"] = 12;  // not a string: absent
    const AppConfig config = AppConfig::build(plist(info), *makeInMemoryUserDefaults());
    EXPECT_EQ(config.errorTrackingDSN, "");
    EXPECT_EQ(config.googleClientID, "");
    EXPECT_EQ(config.appleWebAuthCallbackScheme, "");
    EXPECT_FALSE(config.isDevBuild);
    // A missing channel falls back to appStore, whereas developmentInfo asks for direct.
    EXPECT_EQ(config.macOSDistributionChannel, MacOSDistributionChannel::appStore);
}

// The comparison allows no slack: another letter case, a trailing space, an empty string and a
// number all leave the development flag off.
TEST(AppConfigTest, DevelopmentFlagNeedsTheExactIdentifier) {
    struct Case {
        // Held as JSON so that a case can carry a number. Null means that the key is erased, not
        // that a JSON null is stored.
        nlohmann::json envID;
        bool expected;
    };
    std::string lowerCase(developmentEnvironmentID);
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {std::string(developmentEnvironmentID), true},
        {lowerCase, false},
        {std::string(developmentEnvironmentID) + " ", false},
        {"00000000-0000-0000-0000-000000000000", false},
        {"", false},
        {42, false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        nlohmann::json info = developmentInfo();
        if (c.envID.is_null()) {
            info.erase("ENV_ID");
        } else {
            info["ENV_ID"] = c.envID;
        }
        EXPECT_EQ(readDevBuildFlag(plist(info)), c.expected) << c.envID.dump();
    }
}

// Only the word "direct" in lower case selects the direct channel; "Direct" and empty text quietly
// become appStore.
TEST(AppConfigTest, DistributionChannelIsDirectOnlyForTheExactWord) {
    const std::pair<const char*, MacOSDistributionChannel> cases[] = {
        {"direct", MacOSDistributionChannel::direct},
        {"Direct", MacOSDistributionChannel::appStore},
        {"appstore", MacOSDistributionChannel::appStore},
        {"", MacOSDistributionChannel::appStore},
    };
    for (const auto& [raw, expected] : cases) {
        nlohmann::json info = developmentInfo();
        info["LMMacOSDistributionChannel"] = raw;
        EXPECT_EQ(AppConfig::build(plist(info), *makeInMemoryUserDefaults()).macOSDistributionChannel, expected) << raw;
    }
    EXPECT_EQ(toString(MacOSDistributionChannel::appStore), "appstore");
    EXPECT_EQ(toString(MacOSDistributionChannel::direct), "direct");
    EXPECT_EQ(distributionChannelFromString("direct"), MacOSDistributionChannel::direct);
    EXPECT_EQ(distributionChannelFromString("appstore"), MacOSDistributionChannel::appStore);
    // The parser itself reports an unknown word as nullopt. The fallback to appStore seen above is
    // therefore added when the configuration is built, not here.
    EXPECT_EQ(distributionChannelFromString("AppStore"), std::nullopt);
}

// The version and channel keys can be overridden too, although overridableKeys does not offer
// them. The ENV_ID override must have no effect: if it counted, this dictionary would switch off
// the very flag that lets it be read.
TEST(AppConfigTest, DevelopmentBuildHonoursOverridesOfEveryKeyButEnvID) {
    const auto defaults = defaultsWithOverrides({
        {"API_URL", "http://127.0.0.1:9000/"},
        {"CFBundleShortVersionString", "9.9.9"},
        {"CFBundleVersion", "1000"},
        {"LMMacOSDistributionChannel", "appstore"},
        {"LMAppleWebAuthCallbackScheme", "lumora-dev"},
        {"PRODUCT_ANALYTICS_HOST", ""},
        {"ENV_ID", "not the identifier"},
    });
    const AppConfig config = AppConfig::build(plist(developmentInfo()), *defaults);
    EXPECT_EQ(config.apiURL, "http://127.0.0.1:9000/");
    EXPECT_EQ(config.buildVersion, "9.9.9");
    EXPECT_EQ(config.buildNumber, "1000");
    EXPECT_EQ(config.macOSDistributionChannel, MacOSDistributionChannel::appStore);
    EXPECT_EQ(config.appleWebAuthCallbackScheme, "lumora-dev");
    // An empty override is still an override. It replaces the Info.plist host and does not fall
    // back to it.
    EXPECT_EQ(config.productAnalyticsHost, "");
    EXPECT_TRUE(config.isDevBuild);
}

TEST(AppConfigTest, OtherBuildsIgnoreEveryOverride) {
    const auto defaults = defaultsWithOverrides({{"API_URL", "http://127.0.0.1:9000/"}, {"CFBundleVersion", "1000"}});
    // Two ways of not being a development build: a different identifier, and null, which erases
    // the key below.
    for (const nlohmann::json& envID : {nlohmann::json("0C6E2B7D-58A1-4F93-B2D4-7E1A9C3F6B05"), nlohmann::json()}) {
        nlohmann::json info = developmentInfo();
        if (envID.is_null()) {
            info.erase("ENV_ID");
        } else {
            info["ENV_ID"] = envID;
        }
        const AppConfig config = AppConfig::build(plist(info), *defaults);
        EXPECT_EQ(config.apiURL, "https://api.example.test/");
        EXPECT_EQ(config.buildNumber, "412");
        // The gate sits in the lookup itself, so code that asks for a single key is held to the
        // same rule as build.
        EXPECT_EQ(overrideValue("API_URL", plist(info), *defaults), std::nullopt);
    }
}

// The dictionary is accepted or refused as a whole. In the fourth case API_URL is fine, but the
// number under CFBundleVersion makes the lookup of API_URL fail as well. Each case must then
// resolve to the Info.plist URL.
TEST(AppConfigTest, UnreadableOverridesMeanNoOverride) {
    const InfoPlist info = plist(developmentInfo());
    const std::pair<const char*, platform::DefaultsValue> stored[] = {
        {"text instead of data", platform::DefaultsValue(std::string(R"({"API_URL":"http://127.0.0.1:1/"})"))},
        {"not JSON", jsonData("{ broken")},
        {"a JSON array", jsonData(R"(["API_URL"])")},
        {"a non-string member", jsonData(R"({"API_URL":"http://127.0.0.1:1/","CFBundleVersion":7})")},
        {"invalid UTF-8", jsonData("{\"API_URL\":\"http://\xff/\"}")},
    };
    for (const auto& [label, value] : stored) {
        auto defaults = makeInMemoryUserDefaults();
        defaults->set(appConfigOverridesDefaultsKey, value);
        EXPECT_EQ(overrideValue("API_URL", info, *defaults), std::nullopt) << label;
        EXPECT_EQ(resolveAPIURL(info, *defaults), "https://api.example.test/") << label;
    }
    // With no entry stored at all, the answer is the same as for an unreadable one.
    EXPECT_EQ(overrideValue("API_URL", info, *makeInMemoryUserDefaults()), std::nullopt);
}

// Nothing is cached between lookups: the same info and defaults objects give "first", then
// "second" after a new write, then "client-id" once the entry is removed. A cache added to the
// lookup would break this.
TEST(AppConfigTest, OverridesAreReadAfreshAtEveryLookup) {
    const InfoPlist info = plist(developmentInfo());
    auto defaults = defaultsWithOverrides({{"GOOGLE_CLIENT_ID", "first"}});
    EXPECT_EQ(infoPlistString("GOOGLE_CLIENT_ID", info, *defaults), "first");
    defaults->set(appConfigOverridesDefaultsKey, jsonData(R"({"GOOGLE_CLIENT_ID":"second"})"));
    EXPECT_EQ(infoPlistString("GOOGLE_CLIENT_ID", info, *defaults), "second");
    defaults->remove(appConfigOverridesDefaultsKey);
    EXPECT_EQ(infoPlistString("GOOGLE_CLIENT_ID", info, *defaults), "client-id");
}

// An override has to parse as a URL and have a scheme; "lumora-backend:" passes with nothing after
// the scheme. One that fails falls back to the Info.plist URL and does not end the process, so a
// mistyped override cannot keep a development build from starting.
TEST(AppConfigTest, APIURLOverrideNeedsAScheme) {
    const InfoPlist info = plist(developmentInfo());
    const std::pair<const char*, const char*> cases[] = {
        {"http://localhost:8787/", "http://localhost:8787/"},
        {"lumora-backend:", "lumora-backend:"},
        {"/v1/api", "https://api.example.test/"},     // a bare path
        {"api.example.test", "https://api.example.test/"},
        {"http://bad host/", "https://api.example.test/"},  // does not parse
        {"", "https://api.example.test/"},
    };
    for (const auto& [override, expected] : cases) {
        EXPECT_EQ(resolveAPIURL(info, *defaultsWithOverrides({{"API_URL", override}})), expected) << override;
    }
}

// The Info.plist value is held to a looser rule than an override: it must parse, but a relative
// path is accepted unchanged.
TEST(AppConfigTest, InfoPlistAPIURLNeedsNoScheme) {
    nlohmann::json info = developmentInfo();
    info["API_URL"] = "/relative/api";
    EXPECT_EQ(resolveAPIURL(plist(info), *makeInMemoryUserDefaults()), "/relative/api");
}

using AppConfigDeathTest = ::testing::Test;

TEST_F(AppConfigDeathTest, UnusableAPIURLStopsTheProcess) {
    // In this style GoogleTest runs the test binary again for each death check instead of
    // continuing in a plain fork, which matters once the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    nlohmann::json missing = developmentInfo();
    missing.erase("API_URL");
    EXPECT_DEATH(AppConfig::build(plist(missing), *makeInMemoryUserDefaults()), "Invalid API URL: <missing>");

    // A number has no text, so the message says <missing>, as it does for an absent key. The
    // malformed URL below is quoted in the message instead.
    nlohmann::json number = developmentInfo();
    number["API_URL"] = 8080;
    EXPECT_DEATH(AppConfig::build(plist(number), *makeInMemoryUserDefaults()), "Invalid API URL: <missing>");

    nlohmann::json malformed = developmentInfo();
    malformed["API_URL"] = "http://exa mple/";
    EXPECT_DEATH(AppConfig::build(plist(malformed), *makeInMemoryUserDefaults()), "Invalid API URL: http://exa mple/");
}

// The key doubles as the pattern that must appear in the error output, so the message has to name
// the missing key. Only absence is fatal: an empty analytics host is accepted, as the override
// test shows.
TEST_F(AppConfigDeathTest, MissingRequiredValueStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "PRODUCT_ANALYTICS_TOKEN",
                            "PRODUCT_ANALYTICS_HOST"}) {
        nlohmann::json info = developmentInfo();
        info.erase(key);
        EXPECT_DEATH(AppConfig::build(plist(info), *makeInMemoryUserDefaults()), key) << key;
    }
}

// The policy compares hosts without regard to case or port: API.Example.test:8443 in the API URL
// admits API.EXAMPLE.TEST:9000. A release needs wss, while a development build also takes ws to
// the backend host; https is refused in both. The host must match as a whole, so a longer name
// that merely begins with api.example.test is refused.
TEST(AppConfigTest, TheTokenPolicyAllowsTheBackendHostAndTheHostsItHandedOut) {
    AppConfig release = AppConfig::preview();
    release.apiURL = "https://API.Example.test:8443/v1/";
    release.isDevBuild = false;
    AppConfig development = release;
    development.isDevBuild = true;
    AppConfig hostless = release;
    // A relative API URL has no host, so this policy can allow nothing but the hosts handed out by
    // the backend.
    hostless.apiURL = "/relative/api";

    struct Case {
        const char* url;
        bool release;
        bool development;
        bool hostless;
    };
    const Case cases[] = {
        {"wss://api.example.test/socket", true, true, false},
        {"wss://API.EXAMPLE.TEST:9000/socket?x=1", true, true, false},
        {"ws://api.example.test/socket", false, true, false},
        {"wss://voice.example.test/rtc", true, true, true},  // handed out by the backend
        {"wss://elsewhere.example.test/socket", false, false, false},
        {"wss://api.example.test.evil.test/socket", false, false, false},
        {"https://api.example.test/socket", false, false, false},
    };
    // "Voice" has a capital to show that these hosts are also matched without regard to case. The
    // empty entry must not widen the policy.
    const std::vector<std::string> handedOut{"Voice.example.test", ""};
    const auto releasePolicy = tokenDestinationPolicy(release, handedOut);
    const auto developmentPolicy = tokenDestinationPolicy(development, handedOut);
    const auto hostlessPolicy = tokenDestinationPolicy(hostless, handedOut);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(releasePolicy.allows(std::string(c.url)), c.release);
        EXPECT_EQ(developmentPolicy.allows(std::string(c.url)), c.development);
        EXPECT_EQ(hostlessPolicy.allows(std::string(c.url)), c.hostless);
    }
    // Neither an API host nor a handed-out host is left, so even a wss URL is refused.
    EXPECT_FALSE(tokenDestinationPolicy(hostless).allows(std::string("wss://api.example.test/")));
}

// The flag is compared as text and not read as a truth value: "yes" and "1 " leave it off. The
// loop also shows that the variable is read again at each call.
TEST(AppConfigPreviewTest, PreviewHostFlagMustBeExactlyOne) {
    const char* variable = previewHostFlagVariable.data();
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"yes", false}, {"1 ", false}, {"0", false}, {"", false}};
    for (const auto& [value, expected] : cases) {
        setenv(variable, value, 1);
        EXPECT_EQ(AppConfig::isRunningForPreviews(), expected) << '"' << value << '"';
    }
    // The environment belongs to the whole process, so the flag must be cleared for the tests that
    // follow.
    unsetenv(variable);
    EXPECT_FALSE(AppConfig::isRunningForPreviews());
}

TEST(AppConfigPreviewTest, PreviewHostGetsTheFixedPreviewConfiguration) {
    setenv(previewHostFlagVariable.data(), "1", 1);
    const AppConfig config = AppConfig::current();
    // Cleared straight after the configuration is taken and before the checks, so a failing check
    // cannot leave the flag set.
    unsetenv(previewHostFlagVariable.data());
    EXPECT_EQ(config, AppConfig::preview());
    EXPECT_EQ(config.apiURL, "http://localhost");
    EXPECT_EQ(config.buildVersion, "1.0.0");
    EXPECT_EQ(config.buildNumber, "666");
    EXPECT_FALSE(config.isDevBuild);
    EXPECT_EQ(config.productAnalyticsToken, "");
    EXPECT_TRUE(config.productAnalyticsHost.starts_with("https://"));
    EXPECT_EQ(config.appGroupID, "group.com.fernhollow.lumora.broadcast");
    EXPECT_EQ(config.macOSDistributionChannel, MacOSDistributionChannel::appStore);
}

}  // namespace
}  // namespace lumora::core
