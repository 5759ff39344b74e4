// Voice frames arrive from the network: any bytes must decode to a frame or a
// refusal, and a decoded frame must encode back to bytes that decode equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "PipecatWebSocketProto/PipecatFrame.h"

using namespace lumora::pipecatwebsocketproto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto frame = decodeMessage<PipecatFrame>(std::span(data, size));
        if (decodeMessage<PipecatFrame>(serializedBytes(frame)) != frame) std::abort();
    } catch (const ProtoDecodingError&) {
    }
    return 0;
}
