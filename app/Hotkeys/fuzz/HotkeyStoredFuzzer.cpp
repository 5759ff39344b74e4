// A stored hotkey override comes from the user-defaults file: any bytes must
// decode to an override or fail with a DecodingError, and what decodes writes
// back to JSON that decodes to the same override.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Foundation/JSONCoding.h"
#include "Hotkeys/HotkeyBindings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using lumora::hotkeys::HotkeyBindings;
    HotkeyBindings::Stored stored;
    try {
        stored = HotkeyBindings::decodeStored(std::span<const std::uint8_t>(data, size));
    } catch (const lumora::platform::DecodingError&) {
        return 0;
    }
    const auto text = HotkeyBindings::encodeStored(stored);
    const std::span<const std::uint8_t> written(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!(HotkeyBindings::decodeStored(written) == stored)) std::abort();
    return 0;
}
