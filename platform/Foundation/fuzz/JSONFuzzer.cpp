// Every JSON document of the tree is parsed by these two: any bytes must end
// in one whole document or a DecodingError. Bytes holding a NUL are never a
// document (the parser would stop there and ignore the rest), and the two
// entry points agree on whatever nests within the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::platform;
    const std::span<const std::uint8_t> bytes(data, size);
    const bool holdsNUL = size > 0 && std::memchr(data, 0, size) != nullptr;
    std::optional<nlohmann::json> untrusted;
    try {
        untrusted = parseUntrustedJSON(bytes);
    } catch (const DecodingError&) {
    }
    if (!untrusted) return 0;
    if (holdsNUL) std::abort();
    try {
        if (parseJSON(bytes) != *untrusted) std::abort();
        // What parsed is written back to text that parses to the same value.
        const std::string text = encodeJSONText(*untrusted);
        if (parseJSON(text) != *untrusted) std::abort();
    } catch (const DecodingError&) {
        std::abort();
    } catch (const JSONEncodingError&) {
    }
    return 0;
}
