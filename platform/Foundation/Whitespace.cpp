#include "Foundation/Whitespace.h"

#include <array>
#include <cstddef>

namespace lumora::platform {
namespace {

// Length of the white space or line break that starts `text`, or 0.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c < 0xC2) return 0;
    static constexpr std::array<std::string_view, 19> wide = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    for (std::string_view space : wide) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

// Length of the white space or line break that ends `text`, or 0. A
// continuation byte never starts a sequence, so no match begins inside one.
std::size_t trailingSpace(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leadingSpace(text.substr(text.size() - length)) == length) return length;
    }
    return 0;
}

}  // namespace

std::string_view trimmedWhitespace(std::string_view text) {
    while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

}  // namespace lumora::platform
