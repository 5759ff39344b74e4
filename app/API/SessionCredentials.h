#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::api {

// The signed-in session as the app stores and passes it around.
struct SessionCredentials {
    std::string sessionToken;
    std::string userId;
    std::optional<std::string> email;

    bool operator==(const SessionCredentials&) const = default;
};

// Keys "sessionToken", "userId" and "email" (left out when absent).
void to_json(nlohmann::json& json, const SessionCredentials& credentials);
// Fails with platform::DecodingError when "sessionToken" or "userId" is missing
// or not a string; "email" absent or null reads as absent.
void from_json(const nlohmann::json& json, SessionCredentials& credentials);

}  // namespace lumora::api
