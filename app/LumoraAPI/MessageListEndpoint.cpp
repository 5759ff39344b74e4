#include "LumoraAPI/MessageListEndpoint.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::lumoraapi {
using platform::decodeField;
using platform::decodeOptionalField;
using Keys = Message::CodingKeys;

void to_json(nlohmann::json& json, const MessageListRequest& value) {
    json = nlohmann::json::object();
    platform::encodeOptionalField(json, "after", value.cursor);
    platform::encodeOptionalField(json, "limit", value.limit);
}

void from_json(const nlohmann::json& json, Message& value) {
    value.id = decodeField<std::int64_t>(json, Keys::id);
    value.authorType = decodeField<std::string>(json, Keys::authorType);
    value.authorId = decodeField<std::string>(json, Keys::authorId);
    value.content = decodeField<std::string>(json, Keys::content);
    value.messageType = decodeField<std::string>(json, Keys::messageType);
    value.sessionId = decodeField<std::string>(json, Keys::sessionId);
    value.callId = decodeOptionalField<std::string>(json, Keys::callId);
    value.sequenceUid = decodeOptionalField<std::string>(json, Keys::sequenceUid);
    value.createdAt = decodeField<std::int64_t>(json, Keys::createdAt);
}

void from_json(const nlohmann::json& json, MessageListResponse& value) {
    value.messages = decodeField<std::vector<Message>>(json, "messages");
    value.hasMore = decodeField<bool>(json, "hasMore");
    value.cursor = decodeOptionalField<std::string>(json, "cursor");
}

MessageListEndpoint::MessageListEndpoint(const std::string& characterId, std::optional<std::string> cursor,
                                         std::optional<std::int64_t> limit)
    : input{std::move(cursor), limit}, path("api/relay/" + platform::percentEncodedPathSegment(characterId)) {}

}  // namespace lumora::lumoraapi
