#pragma once

// The remote payload naming the user community's link, shown by the settings
// window. Decodes from {"url": "..."}; other members are ignored.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "RemoteConfig/FeatureConfigKey.h"

namespace lumora::core {

struct DiscordCommunityConfiguration {
    std::string url;

    // `url` unchanged when it parses as a URL whose scheme, in any case, is
    // "https" and that has a non-empty host; else absent, and no link is shown.
    std::optional<std::string> validatedHTTPSURL() const;

    bool operator==(const DiscordCommunityConfiguration&) const = default;
};

// Requires an object whose "url" is a string; throws nlohmann::json::exception otherwise.
void from_json(const nlohmann::json& json, DiscordCommunityConfiguration& value);

}  // namespace lumora::core

// Declared beside its value type: RemoteConfig cannot depend on Core.
namespace lumora::remoteconfig::RemoteConfig {

// Read by the settings window. On, no value.
inline const FeatureConfigKey<std::optional<core::DiscordCommunityConfiguration>> discordCommunity{
    "discord-community", ConfigOptions{},
    DefaultConfigValue<std::optional<core::DiscordCommunityConfiguration>>(true, std::nullopt)};

}  // namespace lumora::remoteconfig::RemoteConfig
