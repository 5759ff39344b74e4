#pragma once

// A typed message on its way from the composer to the conversation. Whether
// an empty one is sent is the sender's decision.

#include <string>
#include <vector>

#include "CoreBase/Attachment.h"

namespace lumora::core {

struct OutboundMessage {
    std::string text;
    std::vector<Attachment> attachments;  // in the order chosen

    bool operator==(const OutboundMessage&) const = default;
};

}  // namespace lumora::core
