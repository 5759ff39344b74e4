/*
 * Rebuilds a URL from chosen parsed components rather than cutting pieces out of the text, so
 * whatever is not copied here stays out of the result.
 */
#include "HTTP/LoggableURL.h"

#include "Foundation/URLComponents.h"

namespace lumora::http {

std::string loggableURL(const std::string& url) {
    auto components = platform::URLComponents::parse(url);
    if (!components) return "<invalid URL>";
    std::string text;
    if (components->scheme()) text += *components->scheme() + ":";
    // The port is written only along with a host.
    if (auto host = components->percentEncodedHost()) {
        text += "//" + *host;
        if (components->port()) text += ":" + std::to_string(*components->port());
    }
    text += components->percentEncodedPath();
    return text;
}

std::string loggableURL(const std::optional<std::string>& url) {
    return url ? loggableURL(*url) : std::string("<no URL>");
}

}  // namespace lumora::http
