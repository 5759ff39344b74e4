#pragma once

// The reply of a sign-in: the new session's token and the signed-in user.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::lumoraapi {

struct User {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> name;
    // Kept as the backend's text; never parsed as dates.
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;

    bool operator==(const User&) const = default;
};

struct SessionCredentialsResponse {
    std::string token;
    User user;

    bool operator==(const SessionCredentialsResponse&) const = default;
};

// "id" required, the rest optional texts (absent or null reads as absent).
void from_json(const nlohmann::json& json, User& value);
// "token" and "user" required.
void from_json(const nlohmann::json& json, SessionCredentialsResponse& value);

}  // namespace lumora::lumoraapi
