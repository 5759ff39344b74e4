#pragma once

// The application's build configuration: backend address, versions, telemetry
// credentials and the like, read once per process from the compiled-in
// InfoPlist. A development build honours developer overrides stored in user
// defaults (edited through AppConfigOverrideStore) for every key but "ENV_ID".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Config/InfoPlist.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::api {
struct TokenDestinationPolicy;  // API/AuthenticatedWebSocket.h
}

namespace lumora::core {

enum class MacOSDistributionChannel {
    appStore,
    direct,
};

// "appstore" or "direct": the channel's name in analytics and error reports.
std::string_view toString(MacOSDistributionChannel channel) noexcept;
// Exact, case-sensitive match of the raw value.
std::optional<MacOSDistributionChannel> distributionChannelFromString(std::string_view raw) noexcept;

// The user-defaults entry holding the developer overrides: data with the JSON
// encoding of one object whose members are Info.plist keys and whose values
// are the replacement texts.
inline constexpr std::string_view appConfigOverridesDefaultsKey = "appConfig.overrides.v1";

// Info.plist key to replacement text.
using AppConfigOverrides = std::map<std::string, std::string, std::less<>>;

// The dictionary stored in `defaults`, or nothing when the entry is missing,
// is not data, or is not a JSON object of strings.
std::optional<AppConfigOverrides> decodeStoredAppConfigOverrides(const platform::UserDefaults& defaults);

// "ENV_ID" of a development build. Only a build whose configuration carries
// exactly this text is a development build.
inline constexpr std::string_view developmentEnvironmentID = "4F4161CB-9131-4816-91AE-CB245CE018FE";

// The environment variable a design-time preview host sets to "1".
inline constexpr std::string_view previewHostFlagVariable = "LUMORA_RUNNING_FOR_PREVIEWS";

struct AppConfig {
    std::string apiURL;
    std::string buildVersion;
    std::string buildNumber;
    bool isDevBuild = false;
    std::string errorTrackingDSN;
    std::string googleClientID;
    std::string productAnalyticsToken;
    std::string productAnalyticsHost;
    std::string appGroupID;
    MacOSDistributionChannel macOSDistributionChannel = MacOSDistributionChannel::appStore;
    std::string appleWebAuthCallbackScheme;
    // The installed-app sign-in's provider endpoints and its public client
    // secret (public by the provider's rules for installed applications, but
    // never logged); empty when the flavour names none.
    std::string googleAuthorizationURL;
    std::string googleTokenURL;
    std::string googleClientSecret;

    bool operator==(const AppConfig&) const = default;

    // The preview configuration inside a preview host, the live one otherwise.
    static AppConfig current();
    // Built from the compiled-in InfoPlist and the standard user defaults on
    // first use, then kept. Stops the process when the build lacks a required key.
    static const AppConfig& live();
    // A fixed configuration for design-time previews; never reads the InfoPlist.
    static const AppConfig& preview();
    static bool isRunningForPreviews();

    // How `live()` is built, from the given sources. Stops the process when
    // "API_URL" is unusable or a version, build number or analytics key is missing.
    static AppConfig build(const InfoPlist& info, const platform::UserDefaults& defaults);
};

// Where a web socket may carry the session token: to the configured backend's
// host and to `handedOutHosts` (hosts the backend itself named, such as a
// voice server it handed out), over wss only, or also over ws in a
// development build (a local backend). Every web-socket caller builds its
// policy here, so all of them share one allow-list. An API URL without a
// host allows no host of its own.
api::TokenDestinationPolicy tokenDestinationPolicy(const AppConfig& config,
                                                   const std::vector<std::string>& handedOutHosts = {});

inline constexpr std::string_view appGroupIdentifier = "group.com.fernhollow.lumora.broadcast";

// Whether `info` is a development build's configuration. Overrides never apply here.
bool readDevBuildFlag(const InfoPlist& info);
bool readDevBuildFlag();

// The developer override of `key`, in a development build only. The stored
// dictionary is read afresh at every call; unreadable data means no override.
std::optional<std::string> overrideValue(std::string_view key, const InfoPlist& info,
                                         const platform::UserDefaults& defaults);
std::optional<std::string> overrideValue(std::string_view key);

// The override of `key` if any, else its InfoPlist string, else nothing.
std::optional<std::string> infoPlistString(std::string_view key, const InfoPlist& info,
                                           const platform::UserDefaults& defaults);
std::optional<std::string> infoPlistString(std::string_view key);

// The backend base URL: an override with a scheme, else the InfoPlist's URL.
// Stops the process with "Invalid API URL: ..." when neither is usable.
std::string resolveAPIURL(const InfoPlist& info, const platform::UserDefaults& defaults);
std::string resolveAPIURL();

}  // namespace lumora::core
