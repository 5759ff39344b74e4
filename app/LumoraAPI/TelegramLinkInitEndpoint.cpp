#include "LumoraAPI/TelegramLinkInitEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using platform::decodeField;

void to_json(nlohmann::json& json, const TelegramLinkInitRequest& value) {
    json = nlohmann::json::object();
    json["characterId"] = value.characterId;
}

void from_json(const nlohmann::json& json, TelegramLinkInitResponse& value) {
    value.deepLinkUrl = decodeField<std::string>(json, "deepLinkUrl");
    value.suggestedUsername = decodeField<std::string>(json, "suggestedUsername");
    value.suggestedName = decodeField<std::string>(json, "suggestedName");
    value.linkToken = decodeField<std::string>(json, "linkToken");
}

}  // namespace lumora::lumoraapi
