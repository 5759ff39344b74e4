#pragma once

#include <optional>

#include "Images/PixelBuffer.h"

namespace lumora::images {

// A captured media sample; a video sample carries an image buffer, others
// (format changes, dropped-frame markers) carry none. Qt-free.
struct SampleBuffer {
    std::optional<PixelBuffer> imageBuffer;

    bool operator==(const SampleBuffer&) const = default;
};

}  // namespace lumora::images
