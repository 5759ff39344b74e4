// Renderer names arrive as UTF-16 and X window classes as bytes: any input
// must come out as well-formed text that survives a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/screentap/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    units.push_back(0);
    const std::string utf8 = screentap::fromRendererText(units.c_str());
    // Well-formed UTF-8 converts back without replacements and reads the same.
    const std::u16string back = screentap::toUtf16(utf8);
    if (back.size() <= screentap::kMaxRendererTextUnits && screentap::fromRendererText((back + u'\0').c_str()) != utf8) {
        std::abort();
    }
    const std::u16string fromBytes = screentap::toUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    char16_t record[256];
    const size_t written = screentap::copyTerminated(fromBytes, record, std::size(record));
    if (written == 0 || written > std::size(record) || record[written - 1] != 0) std::abort();
    // The cut never leaves half a surrogate pair behind.
    if (written >= 2 && record[written - 2] >= 0xD800 && record[written - 2] <= 0xDBFF) std::abort();
    const std::string windowClass =
        screentap::classFromWmClass(std::string_view(reinterpret_cast<const char*>(data), size));
    if ((!windowClass.empty() && windowClass.size() >= size) || windowClass.find('\0') != std::string::npos) std::abort();
    return 0;
}
