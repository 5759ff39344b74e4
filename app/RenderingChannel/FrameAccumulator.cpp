/*
 * Cuts a byte stream into payloads and builds the frames that carry them. append() stores a chunk
 * and calls nextFrame() until too little is buffered; nextFrame() only advances `consumed`, and
 * append() then drops those bytes in one erase.
 */
#include "RenderingChannel/FrameAccumulator.h"

#include <cstring>

#include "RenderingChannel/ChannelFailure.h"

namespace lumora::renderingchannel {

std::vector<std::vector<std::uint8_t>> FrameAccumulator::append(std::span<const std::uint8_t> chunk) {
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    std::vector<std::vector<std::uint8_t>> payloads;
    while (auto payload = nextFrame()) payloads.push_back(std::move(*payload));
    if (consumed > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + consumed);
        consumed = 0;
    }
    return payloads;
}

std::optional<std::vector<std::uint8_t>> FrameAccumulator::nextFrame() {
    const auto available = static_cast<std::int64_t>(buffer.size()) - consumed;
    if (available < 4) return std::nullopt;
    const std::uint8_t* start = buffer.data() + consumed;
    // Widened to 64 bits before shifting, so a high first byte cannot turn the length negative.
    // Bytes 0, 0, 1, 2 give 258.
    const std::int64_t length = (std::int64_t{start[0]} << 24) | (std::int64_t{start[1]} << 16) |
                                (std::int64_t{start[2]} << 8) | std::int64_t{start[3]};
    if (length > maxFramePayload) throw ChannelFailure::frameTooLarge(length);
    // A length of 5 needs 9 buffered bytes; until then `consumed` stays put and the prefix is read
    // again next time.
    if (available < 4 + length) return std::nullopt;
    std::vector<std::uint8_t> payload(start + 4, start + 4 + length);
    consumed += 4 + length;
    return payload;
}

std::vector<std::uint8_t> makeFrame(std::span<const std::uint8_t> payload) {
    const auto length = static_cast<std::int64_t>(payload.size());
    if (length > maxFramePayload) throw ChannelFailure::frameTooLarge(length);
    std::vector<std::uint8_t> frame(payload.size() + 4);
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    // An empty span may hold a null pointer, which memcpy must not get.
    if (!payload.empty()) std::memcpy(frame.data() + 4, payload.data(), payload.size());
    return frame;
}

}  // namespace lumora::renderingchannel
