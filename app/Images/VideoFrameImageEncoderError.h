#pragma once

#include <stdexcept>

namespace lumora::images {

// Why a video frame could not be encoded.
class VideoFrameImageEncoderError : public std::runtime_error {
public:
    enum class Kind {
        noImageBuffer,   // the sample carries no image buffer
        encodingFailed,  // the frame is malformed or no JPEG/PNG data came out
    };

    explicit VideoFrameImageEncoderError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

    static const char* describe(Kind kind) noexcept {
        switch (kind) {
            case Kind::noImageBuffer: return "noImageBuffer";
            case Kind::encodingFailed: return "encodingFailed";
        }
        return "unknown";
    }

private:
    Kind kind_;
};

}  // namespace lumora::images
