#include "Core/DiscordCommunityConfiguration.h"

#include <nlohmann/json.hpp>

#include "Foundation/URLComponents.h"

namespace lumora::core {
using platform::URLComponents;
namespace {

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<std::string> DiscordCommunityConfiguration::validatedHTTPSURL() const {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    if (!components || !components->scheme()) return std::nullopt;
    if (lowercasedASCII(*components->scheme()) != "https") return std::nullopt;
    // "https:///path" has an authority but names no host: nothing to open.
    const std::optional<std::string>& host = components->percentEncodedHost();
    if (!host || host->empty()) return std::nullopt;
    return url;
}

void from_json(const nlohmann::json& json, DiscordCommunityConfiguration& value) {
    // at() and get() throw for a missing member or one that is not a string.
    value.url = json.at("url").get<std::string>();
}

}  // namespace lumora::core
