#include "LumoraAPI/CurrentUserEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {

void from_json(const nlohmann::json& json, CurrentUserResponse& value) {
    value.id = platform::decodeField<std::string>(json, "id");
    value.email = platform::decodeOptionalField<std::string>(json, "email");
    value.username = platform::decodeOptionalField<std::string>(json, "username");
}

}  // namespace lumora::lumoraapi
