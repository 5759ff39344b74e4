#include "LumoraAPI/VerifyOneTimeTokenEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {

void to_json(nlohmann::json& json, const VerifyOneTimeTokenRequest& value) {
    json = nlohmann::json::object();
    json["token"] = value.token;
}

void from_json(const nlohmann::json& json, VerifyOneTimeTokenResponse::Session& value) {
    value.token = platform::decodeField<std::string>(json, "token");
}

void from_json(const nlohmann::json& json, VerifyOneTimeTokenResponse& value) {
    value.session = platform::decodeField<VerifyOneTimeTokenResponse::Session>(json, "session");
    value.user = platform::decodeField<User>(json, "user");
}

}  // namespace lumora::lumoraapi
