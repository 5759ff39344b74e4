// The renderer's bytes reach the host through the frame accumulator and the
// event decoder: any byte stream, cut into any chunks, must end in messages or
// a refusal, and never allocate past the frame limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Foundation/JSONCoding.h"
#include "RenderingChannel/ChannelFailure.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingProtocol/RendererState.h"
#include "RenderingProtocol/RenderingEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    if (size == 0) return 0;
    // The first byte sets the chunk size, so splits land anywhere in a frame.
    const std::size_t chunkSize = std::size_t{data[0]} + 1;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    renderingchannel::FrameAccumulator accumulator;
    renderingprotocol::RendererState state;
    try {
        while (!rest.empty()) {
            const auto chunk = rest.first(std::min(chunkSize, rest.size()));
            rest = rest.subspan(chunk.size());
            for (const auto& payload : accumulator.append(chunk)) {
                try {
                    const auto event = platform::decodeJSON<renderingprotocol::RenderingEvent>(payload);
                    // A NUL byte would have ended the document early: such a frame is never a message.
                    if (std::find(payload.begin(), payload.end(), std::uint8_t{0}) != payload.end()) __builtin_trap();
                    (void)state.accepts(event);
                    state.record(event);
                    (void)platform::encodeJSONText(nlohmann::ordered_json(event));
                } catch (const platform::DecodingError&) {
                }
            }
            if (accumulator.buffer.size() > 4 + renderingchannel::maxFramePayload + chunkSize) __builtin_trap();
        }
    } catch (const renderingchannel::ChannelFailure&) {
    }
    (void)state.replayEvents();
    return 0;
}
