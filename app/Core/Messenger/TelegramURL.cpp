/*
 * Builds the messenger's links and converts web links to app links. User names are checked before
 * they are used, and every app link goes through resolveURL, which encodes the query and parses
 * the result once more.
 */
#include "Core/Messenger/TelegramURL.h"

#include <optional>

#include "Foundation/ASCII.h"
#include "HTTP/URLError.h"

namespace lumora::core::telegramurl {
namespace {

[[noreturn]] void badURL() { throw http::URLError(http::URLError::Code::badURL); }

bool isUsernameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Rejecting characters such as "/", "?" and "%" is what lets chatURL join the name into the text
// without encoding it.
bool isValidUsername(std::string_view username) {
    if (username.empty() || username.size() > 64) return false;
    for (const char c : username) {
        if (!isUsernameCharacter(c)) return false;
    }
    return true;
}

std::string chatURL(std::string_view username) {
    if (!isValidUsername(username)) badURL();
    std::string text = "https://" + std::string(kWebLinkHost) + "/" + std::string(username);
    if (!platform::URLComponents::parse(text)) badURL();
    return text;
}

std::string appURL(std::string_view webLink) {
    const std::optional<platform::URLComponents> components = platform::URLComponents::parse(webLink);
    if (!components || !components->scheme() || platform::asciiLowercased(*components->scheme()) != "https") badURL();
    // Only the messenger's own links become app links; anything else would
    // hand an arbitrary site's path to the messenger as a user name.
    const std::optional<std::string> host = components->host();
    // Scheme and host are compared in lower case, as they are case-insensitive in a URL; an
    // explicit port is refused, even the default one.
    if (!host || platform::asciiLowercased(*host) != kWebLinkHost || components->port()) badURL();
    std::string path = components->path();
    const auto first = path.find_first_not_of('/');
    if (first == std::string::npos) badURL();
    // Slashes are trimmed at both ends only, so "/a/b/" gives "a/b".
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
    std::vector<platform::URLQueryItem> items{{"domain", path}};
    if (const auto own = components->queryItems()) items.insert(items.end(), own->begin(), own->end());
    return resolveURL(items);
}

std::string appURLForUsername(std::string_view username) {
    if (!isValidUsername(username)) badURL();
    return resolveURL({{"domain", std::string(username)}});
}

std::string resolveURL(const std::vector<platform::URLQueryItem>& queryItems) {
    platform::URLComponents components;
    components.setScheme("tg");
    components.setHost("resolve");
    // Skipped for an empty list, which would otherwise risk a bare "?" at the end.
    if (!queryItems.empty()) components.setQueryItems(queryItems);
    const std::optional<std::string> text = components.string();
    if (!text || !platform::URLComponents::parse(*text)) badURL();
    return *text;
}

}  // namespace lumora::core::telegramurl
