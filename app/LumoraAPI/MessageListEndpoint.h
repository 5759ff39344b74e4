#pragma once

// Reads the conversation history with one character, a page at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct MessageListRequest {
    // Sent as "after"; absent for the first page.
    std::optional<std::string> cursor;
    std::optional<std::int64_t> limit;

    bool operator==(const MessageListRequest&) const = default;
};

// "after" and "limit" only when present.
void to_json(nlohmann::json& json, const MessageListRequest& value);

struct Message {
    // The key of each field is its name.
    struct CodingKeys {
        static constexpr std::string_view id = "id";
        static constexpr std::string_view authorType = "authorType";
        static constexpr std::string_view authorId = "authorId";
        static constexpr std::string_view content = "content";
        static constexpr std::string_view messageType = "messageType";
        static constexpr std::string_view sessionId = "sessionId";
        static constexpr std::string_view callId = "callId";
        static constexpr std::string_view sequenceUid = "sequenceUid";
        static constexpr std::string_view createdAt = "createdAt";
    };

    std::int64_t id = 0;
    std::string authorType;
    std::string authorId;
    std::string content;
    std::string messageType;
    std::string sessionId;
    std::optional<std::string> callId;
    std::optional<std::string> sequenceUid;
    std::int64_t createdAt = 0;

    bool operator==(const Message&) const = default;
};

struct MessageListResponse {
    std::vector<Message> messages;
    bool hasMore = false;
    std::optional<std::string> cursor;

    bool operator==(const MessageListResponse&) const = default;
};

void from_json(const nlohmann::json& json, Message& value);
// Strict: one malformed message fails the page.
void from_json(const nlohmann::json& json, MessageListResponse& value);

struct MessageListEndpoint {
    using Input = MessageListRequest;
    using Output = MessageListResponse;

    MessageListRequest input;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path;
    bool requiresAuthentication = true;

    MessageListEndpoint(const std::string& characterId, std::optional<std::string> cursor,
                        std::optional<std::int64_t> limit);
};

}  // namespace lumora::lumoraapi
