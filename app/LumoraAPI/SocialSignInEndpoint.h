#pragma once

// Signs in with an identity token of an outside provider ("apple" or
// "google"). Sent without the bearer token.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/SessionCredentialsResponse.h"

namespace lumora::lumoraapi {

struct SocialSignInRequest {
    struct IdToken {
        std::string token;
        bool operator==(const IdToken&) const = default;
    };

    std::string provider;
    IdToken idToken;
    std::optional<std::string> authorizationCode;
    std::optional<std::string> email;

    SocialSignInRequest() = default;
    SocialSignInRequest(std::string provider, std::string token, std::optional<std::string> authorizationCode,
                        std::optional<std::string> email);

    bool operator==(const SocialSignInRequest&) const = default;
};

// "provider", "idToken": {"token": ...}, then "authorizationCode" and
// "email" only when present.
void to_json(nlohmann::json& json, const SocialSignInRequest& value);

struct SocialSignInEndpoint {
    using Input = SocialSignInRequest;
    using Output = SessionCredentialsResponse;

    SocialSignInRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/sign-in/social";
    // No authentication member: the call goes out without the bearer token.

    SocialSignInEndpoint(std::string provider, std::string token, std::optional<std::string> authorizationCode,
                         std::optional<std::string> email);
};

}  // namespace lumora::lumoraapi
