#pragma once

// One still picture for the voice agent, sent as a screenshot or camera frame.

#include <cstdint>
#include <string>

#include "Foundation/SharedBytes.h"

namespace lumora::pipecattransportwebsocket {

enum class VisualFrameKind { screenshot, camera };

struct VisualFrame {
    VisualFrameKind kind = VisualFrameKind::screenshot;
    platform::SharedBytes imageData;
    std::string mimeType;
    std::string clientTs;
    // The picture only accompanies the conversation; the agent does not answer it.
    bool attachOnly = false;

    bool operator==(const VisualFrame&) const = default;
};

}  // namespace lumora::pipecattransportwebsocket
