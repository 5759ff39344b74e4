#include "LumoraAPI/SessionCredentialsResponse.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::decodeOptionalField;

void from_json(const nlohmann::json& json, User& value) {
    value.id = decodeField<std::string>(json, "id");
    value.email = decodeOptionalField<std::string>(json, "email");
    value.name = decodeOptionalField<std::string>(json, "name");
    value.createdAt = decodeOptionalField<std::string>(json, "createdAt");
    value.updatedAt = decodeOptionalField<std::string>(json, "updatedAt");
}

void from_json(const nlohmann::json& json, SessionCredentialsResponse& value) {
    value.token = decodeField<std::string>(json, "token");
    value.user = decodeField<User>(json, "user");
}

}  // namespace lumora::lumoraapi
