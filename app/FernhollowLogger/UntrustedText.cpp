/*
 * Rewrites outside text for use in a log line, under a byte limit. untrusted walks the input and
 * asks piece for the next replacement and the number of input bytes it used, until a piece would
 * pass the limit. A piece is a view into the input, a literal or the caller's scratch buffer.
 */
#include "FernhollowLogger/UntrustedText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Foundation/Utf8.h"

namespace lumora::fernhollowlogger {
namespace untrustedtext {

// The length a lead byte announces; 1 for a byte that cannot lead.
std::size_t announcedLength(std::uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// What one character of the input becomes in the log line.
std::string_view piece(std::string_view text, std::size_t at, std::size_t& consumed, char (&scratch)[8]) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    consumed = 1;
    if (byte < 0x80) {
        switch (byte) {
            case '\n': return "\\n";
            case '\r': return "\\r";
            case '\t': return "\\t";
            case '\\': return "\\\\";
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(scratch, sizeof scratch, "\\x%02x", byte);
            return scratch;
        }
        return text.substr(at, 1);
    }
    const std::size_t length = announcedLength(byte);
    // The length is checked before the bytes are looked at. On failure one byte is consumed, so
    // the bytes after a bad lead are judged on their own.
    if (length == 1 || at + length > text.size() || !platform::isValidUTF8(text.substr(at, length))) {
        return "\xEF\xBF\xBD";
    }
    consumed = length;
    // C1 controls (U+0080 to U+009F) are two bytes, C2 80 to C2 9F.
    if (byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) {
        std::snprintf(scratch, sizeof scratch, "\\u%04x", static_cast<std::uint8_t>(text[at + 1]));
        return scratch;
    }
    return text.substr(at, length);
}

}  // namespace untrustedtext

std::string untrusted(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 32);
    std::size_t at = 0;
    char scratch[8];
    while (at < text.size()) {
        std::size_t consumed = 0;
        const std::string_view next = untrustedtext::piece(text, at, consumed, scratch);
        // With limit 4, "abc" and a line feed stop at 3 bytes, since the two-byte escape would
        // make 5.
        if (out.size() + next.size() > limit) break;
        // Copied before the next call to piece, which may overwrite scratch.
        out.append(next);
        at += consumed;
    }
    if (at < text.size()) out += " \u2026 (" + std::to_string(text.size() - at) + " bytes cut)";
    return out;
}

}  // namespace lumora::fernhollowlogger
