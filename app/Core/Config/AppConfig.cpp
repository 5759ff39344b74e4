/*
 * Looks up configuration texts by laying a development build's stored overrides over the
 * InfoPlist, and assembles the results into an AppConfig. A normal lookup goes from
 * infoPlistString to overrideValue, which checks the build flag, decodes the stored dictionary and
 * searches it, and only then falls back to the InfoPlist. The API URL has its own resolver because
 * its override must pass an extra check. live() keeps the result of a single build, whereas the
 * free lookup functions consult the stored overrides again at each call.
 */
#include "Core/Config/AppConfig.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "API/AuthenticatedWebSocket.h"
#include "CoreBase/FatalError.h"
#include "Foundation/ASCII.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
using platform::URLComponents;
namespace {

// Only a missing value stops the process; an empty text counts as present. An override can supply
// a key that the InfoPlist of a development build lacks.
std::string requiredString(std::string_view key, const InfoPlist& info, const platform::UserDefaults& defaults) {
    std::optional<std::string> value = infoPlistString(key, info, defaults);
    if (!value) fatalError("Missing build configuration value: " + std::string(key));
    return std::move(*value);
}

std::shared_ptr<platform::UserDefaults> standardDefaults() { return platform::standardUserDefaults(); }

}  // namespace

// Decoding is all or nothing: {"API_URL": "x", "A_B": 1} yields no overrides at all, not just the
// first one. An empty object is valid and yields an empty map, which callers can tell from
// nothing.
std::optional<AppConfigOverrides> decodeStoredAppConfigOverrides(const platform::UserDefaults& defaults) {
    const std::optional<platform::DefaultsValue> stored = defaults.object(appConfigOverridesDefaultsKey);
    if (!stored) return std::nullopt;
    const platform::DefaultsData* data = stored->get<platform::DefaultsData>();
    if (data == nullptr) return std::nullopt;
    nlohmann::json object;
    try {
        object = platform::parseJSON(*data);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    AppConfigOverrides overrides;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) return std::nullopt;
        overrides.emplace(key, value.get<std::string>());
    }
    return overrides;
}

std::string_view toString(MacOSDistributionChannel channel) noexcept {
    switch (channel) {
        case MacOSDistributionChannel::appStore:
            return "appstore";
        case MacOSDistributionChannel::direct:
            return "direct";
    }
    // Reached only by a value outside the enumerators, which a cast could produce; without it the
    // function would end with no return value.
    return "appstore";
}

std::optional<MacOSDistributionChannel> distributionChannelFromString(std::string_view raw) noexcept {
    if (raw == "appstore") return MacOSDistributionChannel::appStore;
    if (raw == "direct") return MacOSDistributionChannel::direct;
    return std::nullopt;
}

// Reads the InfoPlist directly. Going through infoPlistString would recurse endlessly, since
// overrideValue asks this function first, and would let a stored override decide whether overrides
// apply.
bool readDevBuildFlag(const InfoPlist& info) { return info.string("ENV_ID") == developmentEnvironmentID; }

bool readDevBuildFlag() { return readDevBuildFlag(InfoPlist::main()); }

std::optional<std::string> overrideValue(std::string_view key, const InfoPlist& info,
                                         const platform::UserDefaults& defaults) {
    // Checked before defaults are touched, so overrides left in defaults have no effect on any
    // other build.
    if (!readDevBuildFlag(info)) return std::nullopt;
    std::optional<AppConfigOverrides> overrides = decodeStoredAppConfigOverrides(defaults);
    if (!overrides) return std::nullopt;
    const auto found = overrides->find(key);
    if (found == overrides->end()) return std::nullopt;
    // The map is a local copy decoded for this call, so its text can be moved out.
    return std::move(found->second);
}

std::optional<std::string> overrideValue(std::string_view key) {
    return overrideValue(key, InfoPlist::main(), *standardDefaults());
}

std::optional<std::string> infoPlistString(std::string_view key, const InfoPlist& info,
                                           const platform::UserDefaults& defaults) {
    if (std::optional<std::string> value = overrideValue(key, info, defaults)) return value;
    return info.string(key);
}

std::optional<std::string> infoPlistString(std::string_view key) {
    return infoPlistString(key, InfoPlist::main(), *standardDefaults());
}

std::string resolveAPIURL(const InfoPlist& info, const platform::UserDefaults& defaults) {
    if (const std::optional<std::string> candidate = overrideValue("API_URL", info, defaults)) {
        // A developer's typo must not take the backend away: an override that is
        // not an absolute URL is ignored.
        const std::optional<URLComponents> url = URLComponents::parse(*candidate);
        // A text such as "api/v1" names no scheme and is passed over in favour of the InfoPlist's
        // URL. The InfoPlist value itself only has to parse.
        if (url && url->scheme()) return *candidate;
    }
    const std::optional<std::string> configured = info.string("API_URL");
    if (configured && URLComponents::parse(*configured)) return *configured;
    fatalError("Invalid API URL: " + configured.value_or("<missing>"));
}

std::string resolveAPIURL() { return resolveAPIURL(InfoPlist::main(), *standardDefaults()); }

// Required keys go through requiredString and stop the process when absent; optional ones become
// empty texts, so code reading the config cannot tell a missing value from an empty one.
AppConfig AppConfig::build(const InfoPlist& info, const platform::UserDefaults& defaults) {
    AppConfig config;
    config.apiURL = resolveAPIURL(info, defaults);
    config.buildVersion = requiredString("CFBundleShortVersionString", info, defaults);
    config.buildNumber = requiredString("CFBundleVersion", info, defaults);
    config.isDevBuild = readDevBuildFlag(info);
    config.errorTrackingDSN = infoPlistString("ERROR_TRACKING_DSN", info, defaults).value_or("");
    config.googleClientID = infoPlistString("GOOGLE_CLIENT_ID", info, defaults).value_or("");
    config.productAnalyticsToken = requiredString("PRODUCT_ANALYTICS_TOKEN", info, defaults);
    config.productAnalyticsHost = requiredString("PRODUCT_ANALYTICS_HOST", info, defaults);
    // A missing value compares unequal to "direct", so it ends up as appStore, as does any other
    // spelling, "Direct" included.
    config.macOSDistributionChannel = infoPlistString("LMMacOSDistributionChannel", info, defaults) == "direct"
                                          ? MacOSDistributionChannel::direct
                                          : MacOSDistributionChannel::appStore;
    config.appleWebAuthCallbackScheme = infoPlistString("LMAppleWebAuthCallbackScheme", info, defaults).value_or("");
    config.googleAuthorizationURL = infoPlistString("GOOGLE_AUTHORIZATION_URL", info, defaults).value_or("");
    config.googleTokenURL = infoPlistString("GOOGLE_TOKEN_URL", info, defaults).value_or("");
    config.googleClientSecret = infoPlistString("GOOGLE_CLIENT_SECRET", info, defaults).value_or("");
    config.appGroupID = std::string(appGroupIdentifier);
    return config;
}

// Hosts are stored in ASCII lower case, so "Voice.Example" is listed as "voice.example". Only the
// host of the API URL is taken, without port or path. Empty hosts are skipped so that the list
// never holds an empty entry, and repeated hosts are kept.
api::TokenDestinationPolicy tokenDestinationPolicy(const AppConfig& config,
                                                   const std::vector<std::string>& handedOutHosts) {
    api::TokenDestinationPolicy policy;
    policy.developerBuild = config.isDevBuild;
    if (const auto url = URLComponents::parse(config.apiURL)) {
        if (const auto host = url->host(); host && !host->empty()) policy.allowedHosts.push_back(platform::asciiLowercased(*host));
    }
    for (const auto& host : handedOutHosts) {
        if (!host.empty()) policy.allowedHosts.push_back(platform::asciiLowercased(host));
    }
    return policy;
}

const AppConfig& AppConfig::live() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together. Overrides saved afterwards show up here only in the next process.
    static const AppConfig config = build(InfoPlist::main(), *standardDefaults());
    return config;
}

const AppConfig& AppConfig::preview() {
    // Members not named here, such as the Google endpoints, keep their defaults and are empty.
    // Designated initialisers must follow the declaration order in AppConfig.
    static const AppConfig config{
        .apiURL = "http://localhost",
        .buildVersion = "1.0.0",
        .buildNumber = "666",
        .isDevBuild = false,
        .errorTrackingDSN = "",
        .googleClientID = "",
        .productAnalyticsToken = "",
        .productAnalyticsHost = "https://analytics.lumora.app",
        .appGroupID = std::string(appGroupIdentifier),
        .macOSDistributionChannel = MacOSDistributionChannel::appStore,
        .appleWebAuthCallbackScheme = "",
    };
    return config;
}

bool AppConfig::isRunningForPreviews() {
    // A string_view does not promise a terminating null, which getenv needs; the temporary string
    // lives until the call has returned.
    const char* flag = std::getenv(std::string(previewHostFlagVariable).c_str());
    return flag != nullptr && std::string_view(flag) == "1";
}

AppConfig AppConfig::current() { return isRunningForPreviews() ? preview() : live(); }

}  // namespace lumora::core
