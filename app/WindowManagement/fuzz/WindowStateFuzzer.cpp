// The stored window state comes from the user-defaults file: any bytes must
// decode to a record or fail with a DecodingError, and what decodes writes
// back to JSON that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Foundation/JSONCoding.h"
#include "WindowManagement/WindowStateStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::windowmanagement;
    WindowState state;
    try {
        state = decodeWindowState(std::span<const std::uint8_t>(data, size));
    } catch (const lumora::platform::DecodingError&) {
        return 0;
    }
    const auto text = encodeWindowState(state);
    const std::span<const std::uint8_t> written(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!(decodeWindowState(written) == state)) std::abort();
    return 0;
}
