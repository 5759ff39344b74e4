#pragma once

// One page of the conversation history with a character, copied field for
// field from the backend's reply.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::core {

struct Message {
    std::int64_t id = 0;
    std::string authorType;
    std::string authorId;
    std::string content;
    std::string messageType;
    std::string sessionId;
    std::optional<std::string> callId;
    std::optional<std::string> sequenceUid;
    // The creation time exactly as the backend counts it.
    std::int64_t createdAt = 0;
};

struct MessagePage {
    std::vector<Message> messages;
    bool hasMore = false;
    // Sent back unchanged to read the next page.
    std::optional<std::string> cursor;
};

}  // namespace lumora::core
