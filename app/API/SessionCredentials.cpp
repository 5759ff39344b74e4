/*
 * Converts a session to and from a JSON object, with the same keys in both directions.
 */
#include "API/SessionCredentials.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::api {

void to_json(nlohmann::json& json, const SessionCredentials& credentials) {
    json = nlohmann::json::object();
    json["sessionToken"] = credentials.sessionToken;
    json["userId"] = credentials.userId;
    platform::encodeOptionalField(json, "email", credentials.email);
}

void from_json(const nlohmann::json& json, SessionCredentials& credentials) {
    // Fields are assigned one at a time, so a failure on "userId" leaves the session token already
    // overwritten.
    credentials.sessionToken = platform::decodeField<std::string>(json, "sessionToken");
    credentials.userId = platform::decodeField<std::string>(json, "userId");
    credentials.email = platform::decodeOptionalField<std::string>(json, "email");
}

}  // namespace lumora::api
