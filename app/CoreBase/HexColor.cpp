#include "CoreBase/HexColor.h"

#include <cstdint>

namespace lumora::core::HexColor {
namespace {

std::optional<std::uint32_t> hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return std::nullopt;
}

double component(std::uint32_t value, int shift) noexcept { return static_cast<double>((value >> shift) & 0xFF) / 255.0; }

}  // namespace

std::optional<RGBAComponents> parseHexColor(std::string_view text) noexcept {
    if (text.starts_with('#')) text.remove_prefix(1);
    // Every accepted character is an ASCII digit or letter, so eight bytes are
    // eight characters; anything else (signs, spaces, "0x", other scripts'
    // digits, combining marks) fails below.
    if (text.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const std::optional<std::uint32_t> digit = hexDigit(c);
        if (!digit) return std::nullopt;
        value = (value << 4) | *digit;
    }
    return RGBAComponents{
        .red = component(value, 16),
        .green = component(value, 8),
        .blue = component(value, 0),
        .alpha = component(value, 24),
    };
}

}  // namespace lumora::core::HexColor
