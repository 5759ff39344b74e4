#include "LumoraAPI/SocialSignInEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {

SocialSignInRequest::SocialSignInRequest(std::string provider, std::string token,
                                         std::optional<std::string> authorizationCode,
                                         std::optional<std::string> email)
    : provider(std::move(provider)),
      idToken{std::move(token)},
      authorizationCode(std::move(authorizationCode)),
      email(std::move(email)) {}

void to_json(nlohmann::json& json, const SocialSignInRequest& value) {
    json = nlohmann::json::object();
    json["provider"] = value.provider;
    json["idToken"] = {{"token", value.idToken.token}};
    platform::encodeOptionalField(json, "authorizationCode", value.authorizationCode);
    platform::encodeOptionalField(json, "email", value.email);
}

SocialSignInEndpoint::SocialSignInEndpoint(std::string provider, std::string token,
                                           std::optional<std::string> authorizationCode,
                                           std::optional<std::string> email)
    : input(std::move(provider), std::move(token), std::move(authorizationCode), std::move(email)) {}

}  // namespace lumora::lumoraapi
