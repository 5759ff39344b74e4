#pragma once

// Reassembles length-prefixed frames (4-byte big-endian length, then the
// payload) from the chunks a stream socket delivers. A length above the
// frame limit fails before anything is reserved for it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora::renderingchannel {

struct FrameAccumulator {
    std::vector<std::uint8_t> buffer;  // received, not yet released
    std::int64_t consumed = 0;         // front bytes of `buffer` already handed out

    // The complete payloads now available, in order. Throws
    // ChannelFailure::frameTooLarge; afterwards `consumed` is 0 and `buffer`
    // holds only the start of an incomplete frame.
    std::vector<std::vector<std::uint8_t>> append(std::span<const std::uint8_t> chunk);

    // The next complete payload, or nothing while the frame is incomplete.
    std::optional<std::vector<std::uint8_t>> nextFrame();
};

// The 4-byte big-endian length followed by `payload`, in one buffer.
// Throws ChannelFailure::frameTooLarge above the limit.
std::vector<std::uint8_t> makeFrame(std::span<const std::uint8_t> payload);

}  // namespace lumora::renderingchannel
