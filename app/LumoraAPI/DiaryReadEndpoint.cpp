#include "LumoraAPI/DiaryReadEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {

void to_json(nlohmann::json& json, const DiaryReadRequest& value) {
    json = nlohmann::json::object();
    json["ids"] = value.ids;
}

void from_json(const nlohmann::json& json, DiaryReadResponse& value) {
    value.personaId = platform::decodeField<std::string>(json, "persona_id");
    value.unreadCount = platform::decodeField<std::int64_t>(json, "unread_count");
}

DiaryReadEndpoint::DiaryReadEndpoint(const std::string& characterId, std::vector<std::string> ids)
    : input{std::move(ids)}, path("api/relay/" + platform::percentEncodedPathSegment(characterId) + "/diary/read") {}

}  // namespace lumora::lumoraapi
