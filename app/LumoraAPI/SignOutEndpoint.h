#pragma once

// Ends the current session on the backend. The reply body is never read.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct SignOutEndpoint {
    // Encodes as {}.
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    using Input = Empty;

    Empty input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/sign-out";
    bool requiresAuthentication = true;

    SignOutEndpoint() = default;
};

void to_json(nlohmann::json& json, const SignOutEndpoint::Empty& value);

}  // namespace lumora::lumoraapi
