#pragma once

// Links into the messenger: the web link of a bot chat, and the app's
// "tg://resolve" links. Each builder throws http::URLError(badURL) when what
// it would build is not a URL.

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URLComponents.h"

namespace lumora::core::telegramurl {

// The messenger's public web-link host, as the backend's deep links use it.
inline constexpr std::string_view kWebLinkHost = "t.me";

// Whether `username` is 1 to 64 ASCII letters, digits or "_": the only names
// that go into a link unencoded.
bool isValidUsername(std::string_view username);

// "https://t.me/<username>"; badURL for a username that is not valid.
std::string chatURL(std::string_view username);
// A web link on the web-link host turned into the app's resolve link: its
// trimmed path as "domain", then the link's own query items. badURL for a
// link elsewhere, one that does not parse, or an empty path.
std::string appURL(std::string_view webLink);
// The resolve link of a username; badURL for a username that is not valid.
std::string appURLForUsername(std::string_view username);
// "tg://resolve" with the items percent-encoded as its query (none: no "?").
std::string resolveURL(const std::vector<platform::URLQueryItem>& queryItems);

}  // namespace lumora::core::telegramurl
