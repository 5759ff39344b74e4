#include "LumoraAPI/DiarySummaryEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::decodeOptionalField;

void to_json(nlohmann::json& json, const DiarySummaryRequest& value) {
    json = nlohmann::json::object();
    json["tz"] = value.timeZoneIdentifier;
}

void from_json(const nlohmann::json& json, DiaryCurrentThoughtResponse& value) {
    value.title = decodeField<std::string>(json, "title");
    value.emoji = decodeField<std::string>(json, "emoji");
}

void from_json(const nlohmann::json& json, DiarySummaryResponse& value) {
    value.personaId = decodeField<std::string>(json, "persona_id");
    value.unreadCount = decodeField<std::int64_t>(json, "unread_count");
    value.currentThought = decodeOptionalField<DiaryCurrentThoughtResponse>(json, "current_thought");
    value.daysTogether = decodeField<std::int64_t>(json, "days_together");
    value.streak = decodeOptionalField<std::int64_t>(json, "streak");
}

DiarySummaryEndpoint::DiarySummaryEndpoint(const std::string& characterId, std::string timeZoneIdentifier)
    : input{std::move(timeZoneIdentifier)},
      path("api/relay/" + platform::percentEncodedPathSegment(characterId) + "/diary/summary") {}

}  // namespace lumora::lumoraapi
