#include "Core/Settings/DiscordCommunityConfiguration.h"

#include <nlohmann/json.hpp>

#include "Foundation/URLComponents.h"

namespace lumora::core {

std::optional<std::string> DiscordCommunityConfiguration::validatedHTTPSURL() const {
    if (!platform::isHTTPSURLWithHost(url)) return std::nullopt;
    return url;
}

void from_json(const nlohmann::json& json, DiscordCommunityConfiguration& value) {
    // at() and get() throw for a missing member or one that is not a string.
    value.url = json.at("url").get<std::string>();
}

}  // namespace lumora::core
