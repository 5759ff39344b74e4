#pragma once

// Why the rendering channel refused a frame or a write.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumora::renderingchannel {

// The largest payload one frame may carry, in both directions.
inline constexpr std::int64_t maxFramePayload = 1'048'576;

class ChannelFailure : public std::runtime_error {
public:
    enum class Kind { frameTooLarge, decoding, io };

    static ChannelFailure frameTooLarge(std::int64_t bytes);
    static ChannelFailure decoding(std::string description);
    static ChannelFailure io(std::int32_t errorNumber);

    Kind kind() const noexcept { return kind_; }
    std::int64_t bytes() const noexcept { return bytes_; }
    const std::string& decoderDescription() const noexcept { return text_; }
    std::int32_t errorNumber() const noexcept { return errno_; }

    // The case name with its value: "frameTooLarge(bytes: 1048577)".
    std::string description() const { return what(); }

    bool operator==(const ChannelFailure& other) const {
        return kind_ == other.kind_ && bytes_ == other.bytes_ && text_ == other.text_ && errno_ == other.errno_;
    }

private:
    ChannelFailure(Kind kind, std::int64_t bytes, std::string text, std::int32_t errorNumber, const std::string& what);

    Kind kind_;
    std::int64_t bytes_ = 0;
    std::string text_;
    std::int32_t errno_ = 0;
};

}  // namespace lumora::renderingchannel
