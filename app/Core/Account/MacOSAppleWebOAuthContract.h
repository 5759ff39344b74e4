#pragma once

// The browser-based Apple sign-in: the start URL the browser opens (the
// backend's base URL with `startPath` appended and the query items "provider"
// and "state"), and the reading of the callback URL the backend sends back in
// the application's own scheme, "<scheme>://auth/callback#state=...&token=...".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/URLComponents.h"

namespace lumora::core {

struct WebOAuthResult {
    struct Success {
        std::string token;
        bool operator==(const Success&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    std::variant<Success, Error, Cancelled> value;

    static WebOAuthResult success(std::string token) { return {Success{std::move(token)}}; }
    static WebOAuthResult error(std::string message) { return {Error{std::move(message)}}; }
    static WebOAuthResult cancelled() { return {Cancelled{}}; }

    bool operator==(const WebOAuthResult&) const = default;
};

namespace MacOSAppleWebOAuthContract {

inline constexpr std::string_view provider = "apple";
inline constexpr std::string_view startPath = "auth/macos/start";
inline constexpr std::string_view callbackHost = "auth";
inline constexpr std::string_view callbackPath = "/callback";

inline constexpr std::string_view invalidCallbackMessage = "Web OAuth returned an invalid callback URL";
inline constexpr std::string_view stateMismatchMessage = "Web OAuth state mismatch";
inline constexpr std::string_view noTokenMessage = "Web OAuth returned no token";
inline constexpr std::string_view failedMessagePrefix = "Web OAuth failed: ";

// `baseURL` with `startPath` appended and exactly the items "provider" and
// "state" as its query (a query of the base is replaced); nothing when the
// base is not a URL.
std::optional<std::string> startURL(std::string_view baseURL, std::string_view state);

// A fresh state for one attempt: 24 bytes of the system's secure random
// source in base64url, without "=" padding.
std::string makeState();

// What the callback means. The state is checked before anything the callback carries.
WebOAuthResult parseCallback(std::string_view url, std::string_view expectedScheme, std::string_view expectedState);

// The fragment's items when it has any, else the query's; items without a
// value skipped, the last of a repeated name kept.
std::map<std::string, std::string> queryParameters(const platform::URLComponents& components);
// The fragment read as a query; none when it is absent or empty.
std::vector<platform::URLQueryItem> fragmentQueryItems(const platform::URLComponents& components);

}  // namespace MacOSAppleWebOAuthContract
}  // namespace lumora::core
