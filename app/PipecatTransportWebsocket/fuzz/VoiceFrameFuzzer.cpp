// Incoming binary messages of the voice link: any bytes must become a frame
// or one of the serializer's or decoder's refusals.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PipecatTransportWebsocket/ProtobufFrameSerializer.h"
#include "PipecatWebSocketProto/PipecatFrame.h"

using namespace lumora::pipecattransportwebsocket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ProtobufFrameSerializer serializer(4096);
    try {
        const auto frame = serializer.deserialize(std::span(data, size));
        if (const auto* audio = std::get_if<ProtobufFrameSerializer::DeserializedFrame::audio>(&frame.value)) {
            (void)audio->frame.floatSamples();
        }
    } catch (const ProtobufFrameSerializer::Failure&) {
    } catch (const lumora::pipecatwebsocketproto::ProtoDecodingError&) {
    }
    return 0;
}
