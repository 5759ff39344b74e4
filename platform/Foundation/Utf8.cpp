/*
 * Walks a byte string one sequence at a time. A shared scanner answers a positive length for a
 * well-formed sequence and a negative one for bytes to give up on, never 0, so both callers' loops
 * advance.
 */
#include "Foundation/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace lumora::platform {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, or the length of its
// maximal ill-formed subpart (at least 1) negated.
long sequenceAt(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    // Four lead bytes narrow the range of the second byte: E0 80 and F0 80 would be overlong, ED
    // A0 a surrogate, F4 90 above U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Text ending in E2 82 gives -2 here, so the cut-off pair becomes one U+FFFD, not two.
        if (i + k >= bytes.size()) return -static_cast<long>(k);
        const std::uint8_t b = byte(i + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return -static_cast<long>(k);
    }
    return static_cast<long>(length);
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const long length = sequenceAt(text, i);
        if (length < 0) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const long n = sequenceAt(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the rejected bytes; the byte that broke the sequence is read again as a
            // possible start.
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

}  // namespace lumora::platform
