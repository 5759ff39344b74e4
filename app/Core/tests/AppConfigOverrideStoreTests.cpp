/*
 * Checks how AppConfigOverrideStore holds text overrides in memory, saves them as JSON data under
 * one defaults key and tells its observers about changes. The store tests share a fixture with
 * in-memory defaults and a notification counter; stored content is put in place before the store
 * is made, and storedJSON reads back what was saved. Two more tests settle which Info.plist keys
 * may be overridden. The last one follows a saved override into AppConfig::build, which honours it
 * only while ENV_ID is the development identifier.
 */
#include "Core/Config/AppConfigOverrideStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace appconfigoverridestoretests {
namespace {

using platform::DefaultsData;

// The object goes out as text and back in through InfoPlist::parse, so tests use the real parser.
// It must be a JSON object, because value() needs a successful parse.
InfoPlist plist(const nlohmann::json& object) { return InfoPlist::parse(object.dump()).value(); }

// Built on first use and then shared by the tests. BUILD_NUMBER_VALUE is deliberately a number, so
// that a key can be present without having text.
const InfoPlist& testInfo() {
    static const InfoPlist info = plist({
        {"API_URL", "https://api.example.test/"},
        {"GOOGLE_CLIENT_ID", "client-id"},
        {"ENV_ID", "4F4161CB-9131-4816-91AE-CB245CE018FE"},
        {"CFBundleVersion", "412"},
        {"BUILD_NUMBER_VALUE", 17},
    });
    return info;
}

// The stored entry decoded, or null JSON when it is not data holding JSON.
nlohmann::json storedJSON(const platform::UserDefaults& defaults) {
    const auto value = defaults.object(appConfigOverridesDefaultsKey);
    if (!value || !value->is<DefaultsData>()) return nullptr;
    const DefaultsData& data = *value->get<DefaultsData>();
    // The last argument turns parse exceptions off: broken bytes give a discarded value, which
    // fails the comparison in the test instead of throwing.
    return nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
}

class AppConfigOverrideStoreTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so nothing saved here carries over. Stores
    // made within one test share it, which lets a second store read what the first one saved.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    int notifications = 0;

    // The observer is added after construction, so notifications counts changes made by the test
    // and not the initial load. It captures the fixture by pointer, so the store must not outlive
    // the fixture.
    std::unique_ptr<AppConfigOverrideStore> makeStore() {
        auto store = std::make_unique<AppConfigOverrideStore>(defaults, testInfo());
        store->addObserver([this] { ++notifications; });
        return store;
    }
};

TEST_F(AppConfigOverrideStoreTest, LoadsTheStoredDictionary) {
    // The bytes spell {"A_B":"x"}. A_B is not in testInfo, so a stored override needs no matching
    // Info.plist key to be loaded.
    defaults->set(appConfigOverridesDefaultsKey, DefaultsData{'{', '"', 'A', '_', 'B', '"', ':', '"', 'x', '"', '}'});
    const auto store = makeStore();
    EXPECT_EQ(store->overrides(), (AppConfigOverrides{{"A_B", "x"}}));
    EXPECT_TRUE(store->hasOverrides());
    EXPECT_TRUE(store->hasOverride("A_B"));
    EXPECT_FALSE(store->hasOverride("API_URL"));
}

TEST_F(AppConfigOverrideStoreTest, TextUnderTheKeyStartsEmptyAndIsReplacedByTheFirstChange) {
    defaults->set(appConfigOverridesDefaultsKey, std::string(R"({"API_URL":"http://x/"})"));
    const auto store = makeStore();
    EXPECT_FALSE(store->hasOverrides());
    store->setOverride("http://127.0.0.1:8787/", "API_URL");
    EXPECT_EQ(storedJSON(*defaults), (nlohmann::json{{"API_URL", "http://127.0.0.1:8787/"}}));
}

// Each set counts as a change, also when it replaces a value: three sets give three notifications
// and two entries, with "second" in place of "first". The removal brings the count to four.
TEST_F(AppConfigOverrideStoreTest, SetAndRemoveSaveAndNotify) {
    const auto store = makeStore();
    store->setOverride("first", "GOOGLE_CLIENT_ID");
    store->setOverride("second", "GOOGLE_CLIENT_ID");
    store->setOverride("x", "API_URL");
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(storedJSON(*defaults), (nlohmann::json{{"GOOGLE_CLIENT_ID", "second"}, {"API_URL", "x"}}));

    store->removeOverride("API_URL");
    EXPECT_EQ(notifications, 4);
    EXPECT_EQ(storedJSON(*defaults), (nlohmann::json{{"GOOGLE_CLIENT_ID", "second"}}));

    // A store over the same defaults sees what was saved.
    EXPECT_EQ(AppConfigOverrideStore(defaults, testInfo()).overrides(), store->overrides());
}

// Removal does not depend on the key being there. The count goes from 0 to 1, and the save
// replaces the stale text with an empty JSON object.
TEST_F(AppConfigOverrideStoreTest, RemovingAMissingOverrideStillNotifiesAndSaves) {
    defaults->set(appConfigOverridesDefaultsKey, std::string("stale text"));
    const auto store = makeStore();
    store->removeOverride("API_URL");
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(storedJSON(*defaults), nlohmann::json::object());
}

// On an empty store the count stays 0, yet {} is written. After that, setOverride gives 1 and the
// removal that really clears something gives 2.
TEST_F(AppConfigOverrideStoreTest, RemoveAllNotifiesOnlyWhenSomethingWasThereButAlwaysSaves) {
    const auto store = makeStore();
    store->removeAllOverrides();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(storedJSON(*defaults), nlohmann::json::object());

    store->setOverride("x", "API_URL");
    store->removeAllOverrides();
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(store->hasOverrides());
    EXPECT_EQ(storedJSON(*defaults), nlohmann::json::object());
}

// The second assignment equals the first, so the count stays at 1. The defaults key is still
// absent afterwards: code that needs the overrides to last must go through the set and remove
// calls.
TEST_F(AppConfigOverrideStoreTest, AssigningTheDictionaryNotifiesOnChangeOnlyAndDoesNotSave) {
    const auto store = makeStore();
    store->setOverrides({{"API_URL", "x"}});
    store->setOverrides({{"API_URL", "x"}});
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(defaults->contains(appConfigOverridesDefaultsKey));
}

TEST_F(AppConfigOverrideStoreTest, TextThatCannotBeEncodedRemovesTheStoredEntry) {
    const auto store = makeStore();
    store->setOverride("x", "API_URL");
    // Without this check the later absence would prove nothing, since the entry might never have
    // been written.
    ASSERT_TRUE(defaults->contains(appConfigOverridesDefaultsKey));
    // These two bytes are not valid UTF-8, so the dictionary cannot be written as JSON. The whole
    // stored entry goes, API_URL included, while the store keeps the raw bytes in memory.
    store->setOverride("\xff\xfe", "GOOGLE_CLIENT_ID");
    EXPECT_FALSE(defaults->contains(appConfigOverridesDefaultsKey));
    EXPECT_EQ(store->override("GOOGLE_CLIENT_ID"), "\xff\xfe");
}

// The lookup tries the override, then the Info.plist text, then gives empty text. A caller
// therefore cannot tell a missing key from a number or from a value that is really empty.
TEST_F(AppConfigOverrideStoreTest, OverrideFallsBackToTheInfoPlistStringThenEmptyText) {
    const auto store = makeStore();
    store->setOverride("http://127.0.0.1/", "API_URL");
    EXPECT_EQ(store->override("API_URL"), "http://127.0.0.1/");
    EXPECT_EQ(store->override("GOOGLE_CLIENT_ID"), "client-id");
    EXPECT_EQ(store->override("BUILD_NUMBER_VALUE"), "");  // a number, not text
    EXPECT_EQ(store->override("NOT_THERE"), "");
}

TEST_F(AppConfigOverrideStoreTest, RemovedObserverIsNotCalled) {
    AppConfigOverrideStore store(defaults, testInfo());
    int calls = 0;
    const auto token = store.addObserver([&] { ++calls; });
    store.setOverride("x", "API_URL");
    store.removeObserver(token);
    store.setOverride("y", "API_URL");
    EXPECT_EQ(calls, 1);
}

// A key is offered when its value is a string, its name has an underscore and no lower-case
// letter, and it is not ENV_ID. An empty value still qualifies, as ERROR_TRACKING_DSN shows, while
// A_NUMBER drops out because of its value 3. _LEADING sorts last because '_' (0x5F) comes after
// 'Z' (0x5A).
TEST(AppConfigOverridableKeysTest, UpperCaseKeysWithUnderscoreExceptEnvIDInCodePointOrder) {
    const InfoPlist info = plist({
        {"API_URL", "a"},
        {"ENV_ID", "b"},
        {"GOOGLE_CLIENT_ID", "c"},
        {"CFBundleVersion", "d"},
        {"LMMacOSDistributionChannel", "direct"},
        {"lower_case", "e"},
        {"NOUNDERSCORE", "f"},
        {"A_NUMBER", 3},
        {"ERROR_TRACKING_DSN", ""},
        {"Z_LAST", "g"},
        {"_LEADING", "h"},
        {"STRASSE_\xC3\x9F", "i"},  // "ß" has an upper-case form of its own
    });
    EXPECT_EQ(AppConfigOverrideStore::overridableKeys(info),
              (std::vector<std::string>{"API_URL", "ERROR_TRACKING_DSN", "GOOGLE_CLIENT_ID", "Z_LAST", "_LEADING"}));
    EXPECT_TRUE(AppConfigOverrideStore::overridableKeys(InfoPlist()).empty());
}

// Checks membership and not the full list, so further keys can be added to the compiled-in
// configuration without breaking the test. ENV_ID must stay out, since it decides whether
// overrides count at all.
TEST(AppConfigOverridableKeysTest, CompiledInConfigurationOffersTheCredentialKeys) {
    const std::vector<std::string> keys = AppConfigOverrideStore::overridableKeys();
    for (const char* key : {"API_URL", "ERROR_TRACKING_DSN", "GOOGLE_CLIENT_ID", "PRODUCT_ANALYTICS_TOKEN",
                            "PRODUCT_ANALYTICS_HOST"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "ENV_ID"), keys.end());
}

}  // namespace
}  // namespace appconfigoverridestoretests
}  // namespace lumora::core

namespace lumora::core {
namespace appconfigoverridestoretests {
namespace {

TEST(AppConfigOverrideStoreNextLaunchTest, SavedAPIURLReachesTheNextDevelopmentBuildOnly) {
    nlohmann::json info = {
        {"API_URL", "https://api.example.test/"},
        {"CFBundleShortVersionString", "1.0"},
        {"CFBundleVersion", "1"},
        {"PRODUCT_ANALYTICS_TOKEN", ""},
        {"PRODUCT_ANALYTICS_HOST", ""},
        {"ENV_ID", std::string(developmentEnvironmentID)},
    };
    auto defaults = platform::makeInMemoryUserDefaults();
    // The temporary store is gone at the end of this statement, so what build sees next can come
    // only from the defaults.
    AppConfigOverrideStore(defaults, plist(info)).setOverride("http://127.0.0.1:8787/", "API_URL");

    EXPECT_EQ(AppConfig::build(plist(info), *defaults).apiURL, "http://127.0.0.1:8787/");
    // The saved override is still in the defaults; changing the identifier alone makes build
    // return to the Info.plist URL.
    info["ENV_ID"] = "0C6E2B7D-58A1-4F93-B2D4-7E1A9C3F6B05";
    EXPECT_EQ(AppConfig::build(plist(info), *defaults).apiURL, "https://api.example.test/");
}

}  // namespace
}  // namespace appconfigoverridestoretests
}  // namespace lumora::core
