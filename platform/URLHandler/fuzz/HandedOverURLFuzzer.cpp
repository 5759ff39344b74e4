// What a second `lumora` sends is outside input: the channel's check of a
// line, its kind and the reading of an accepted URL must end in a value or a
// refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using lumora::platform::InstanceChannel;
    (void)InstanceChannel::kindOf(text);
    if (!InstanceChannel::refusalReason(text) && InstanceChannel::kindOf(text) == "open") {
        (void)lumora::platform::urlForLog(text.substr(InstanceChannel::openPrefix.size()));
    }
    if (!InstanceChannel::urlRefusal(text)) (void)lumora::platform::urlForLog(text);
    return 0;
}
