#pragma once

// Exchanges the one-time token of the web sign-in for a session. Sent
// without the bearer token.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/SessionCredentialsResponse.h"

namespace lumora::lumoraapi {

struct VerifyOneTimeTokenRequest {
    std::string token;

    bool operator==(const VerifyOneTimeTokenRequest&) const = default;
};

// {"token": ...}.
void to_json(nlohmann::json& json, const VerifyOneTimeTokenRequest& value);

struct VerifyOneTimeTokenResponse {
    struct Session {
        std::string token;
        bool operator==(const Session&) const = default;
    };

    Session session;
    User user;

    bool operator==(const VerifyOneTimeTokenResponse&) const = default;
};

void from_json(const nlohmann::json& json, VerifyOneTimeTokenResponse::Session& value);
// "session" and "user" required.
void from_json(const nlohmann::json& json, VerifyOneTimeTokenResponse& value);

struct VerifyOneTimeTokenEndpoint {
    using Input = VerifyOneTimeTokenRequest;
    using Output = VerifyOneTimeTokenResponse;

    VerifyOneTimeTokenRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/one-time-token/verify";
    bool requiresAuthentication = false;

    explicit VerifyOneTimeTokenEndpoint(std::string token) : input{std::move(token)} {}
};

}  // namespace lumora::lumoraapi
