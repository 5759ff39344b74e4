#pragma once

// Fetches the backend's description of the signed-in user.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct CurrentUserResponse {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> username;

    bool operator==(const CurrentUserResponse&) const = default;
};

// "id" required; "email" and "username" optional texts.
void from_json(const nlohmann::json& json, CurrentUserResponse& value);

struct CurrentUserEndpoint {
    using Output = CurrentUserResponse;

    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/user";
    bool requiresAuthentication = true;

    CurrentUserEndpoint() = default;
};

}  // namespace lumora::lumoraapi
