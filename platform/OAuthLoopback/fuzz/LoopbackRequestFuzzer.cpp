// Any local program can connect to the loopback port: the head reader and
// the redirect's reading must end in a value or a refusal for any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OAuthLoopback/LoopbackRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lumora::platform::LoopbackRead read = lumora::platform::readLoopbackRequest(bytes);
    if (read.status == lumora::platform::LoopbackRead::Status::complete) {
        (void)lumora::platform::acceptRedirect(read.request, "fuzz-state");
    }
    return 0;
}
