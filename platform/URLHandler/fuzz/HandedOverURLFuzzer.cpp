// What a second `lumora <url>` hands over is outside input: the channel's
// check and the sign-in callback's reading must end in a value or a refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!lumora::platform::InstanceChannel::refusalReason(text)) (void)lumora::platform::urlForLog(text);
    return 0;
}
