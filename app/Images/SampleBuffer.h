#pragma once

#include <cstdint>
#include <optional>

#include "Images/PixelBuffer.h"

namespace lumora::images {

// A captured media sample; a video sample carries an image buffer, others
// (format changes, dropped-frame markers) carry none. Qt-free.
struct SampleBuffer {
    std::optional<PixelBuffer> imageBuffer;
    // When the sample was captured, in monotonic nanoseconds; none when the source gave no valid time.
    std::optional<std::int64_t> presentationTime;

    bool operator==(const SampleBuffer&) const = default;
};

}  // namespace lumora::images
