#include "LumoraAPI/TelegramManagedBotsStatusEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using platform::decodeField;

void from_json(const nlohmann::json& json, TelegramManagedBotDto& value) {
    value.botId = decodeField<std::string>(json, "botId");
    value.botUsername = decodeField<std::string>(json, "botUsername");
    value.characterId = decodeField<std::string>(json, "characterId");
    value.status = decodeField<std::string>(json, "status");
}

void from_json(const nlohmann::json& json, TelegramManagedBotsStatusResponse& value) {
    value.bots = decodeField<std::vector<TelegramManagedBotDto>>(json, "bots");
}

}  // namespace lumora::lumoraapi
