// The token endpoint's body is outside input: it decodes or is refused with
// the layer's own error, never anything else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "OAuthLoopback/OAuthLoopbackError.h"
#include "OAuthLoopback/TokenReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    for (int status : {200, 400}) {
        try {
            (void)lumora::platform::decodeTokenReply(status, body);
        } catch (const lumora::platform::OAuthLoopbackError&) {
        }
    }
    return 0;
}
