#pragma once

// The texts the web-based Apple sign-in's URLs are made of. The start URL is
// the backend's base URL with `startPath` appended and the query items
// "provider" (`provider`) and "state"; the backend answers with a callback
// URL "<scheme>://auth/callback?..." in the application's own scheme.

#include <string_view>

namespace lumora::core::MacOSAppleWebOAuthContract {

inline constexpr std::string_view provider = "apple";
inline constexpr std::string_view startPath = "auth/macos/start";
inline constexpr std::string_view callbackHost = "auth";
inline constexpr std::string_view callbackPath = "/callback";

}  // namespace lumora::core::MacOSAppleWebOAuthContract
