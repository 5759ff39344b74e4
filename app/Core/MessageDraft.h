#pragma once

// One character's unsent composer text. The draft store that keeps drafts
// across launches belongs to the conversation; this record carries what the
// main view starts with.

#include <string>

namespace lumora::core {

struct MessageDraft {
    std::string characterId;
    std::string text;

    bool operator==(const MessageDraft&) const = default;
};

}  // namespace lumora::core
