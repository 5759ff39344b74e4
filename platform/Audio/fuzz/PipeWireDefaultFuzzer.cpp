// Other clients write the "default" metadata: any value must give a name or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Audio/PipeWireAudioHardware.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lumora::platform::audio::defaultNodeName(text);
    return 0;
}
