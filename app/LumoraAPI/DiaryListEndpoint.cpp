#include "LumoraAPI/DiaryListEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::decodeOptionalField;

void to_json(nlohmann::json& json, const DiaryListRequest& value) {
    json = nlohmann::json::object();
    platform::encodeOptionalField(json, "limit", value.limit);
    platform::encodeOptionalField(json, "before", value.before);
}

void from_json(const nlohmann::json& json, DiaryEntryResponse& value) {
    value.id = decodeField<std::string>(json, "id");
    value.title = decodeField<std::string>(json, "title");
    value.body = decodeField<std::string>(json, "body");
    value.emoji = decodeField<std::string>(json, "emoji");
    value.imageUrl = decodeOptionalField<std::string>(json, "image_url");
    value.read = decodeField<bool>(json, "read");
    value.createdAt = decodeField<std::string>(json, "created_at");
}

void from_json(const nlohmann::json& json, DiaryListResponse& value) {
    value.personaId = decodeField<std::string>(json, "persona_id");
    value.entries = decodeField<std::vector<DiaryEntryResponse>>(json, "entries");
    value.hasMore = decodeField<bool>(json, "has_more");
    value.nextBefore = decodeOptionalField<std::string>(json, "next_before");
}

DiaryListEndpoint::DiaryListEndpoint(const std::string& characterId, std::optional<std::int64_t> limit,
                                     std::optional<std::string> before)
    : input{limit, std::move(before)},
      path("api/relay/" + platform::percentEncodedPathSegment(characterId) + "/diary/v2") {}

}  // namespace lumora::lumoraapi
