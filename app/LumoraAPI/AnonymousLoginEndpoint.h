#pragma once

// Signs in without an account; sent without the bearer token.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/SessionCredentialsResponse.h"

namespace lumora::lumoraapi {

struct AnonymousLoginEndpoint {
    // Encodes as {}.
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    using Input = Empty;
    using Output = SessionCredentialsResponse;

    Empty input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/sign-in/anonymous";
    bool requiresAuthentication = false;

    AnonymousLoginEndpoint() = default;
};

void to_json(nlohmann::json& json, const AnonymousLoginEndpoint::Empty& value);

}  // namespace lumora::lumoraapi
