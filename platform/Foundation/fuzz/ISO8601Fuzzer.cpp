// Any text through the ISO 8601 reader in each of its modes: it answers a
// time or none, and a time it reads with the fraction optional is the one it
// reads in the mode the text's form requires.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Foundation/ISO8601.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto any = parseISO8601DateTime(text, ISO8601Fraction::optional);
    const auto with = parseISO8601DateTime(text, ISO8601Fraction::required);
    const auto without = parseISO8601DateTime(text, ISO8601Fraction::forbidden);
    if (with && without) std::abort();
    if (any != (with ? with : without)) std::abort();
    (void)parseISO8601Date(text);
    return 0;
}
