// Server messages arrive from the network: any bytes must decode to a message
// or a DecodingError, never anything else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Foundation/JSONCoding.h"
#include "Socket/ServerMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)lumora::socket::decodeServerMessage(std::span(data, size));
    } catch (const lumora::platform::DecodingError&) {
    }
    return 0;
}
