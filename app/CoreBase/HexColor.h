#pragma once

// Colour components and the parser of the colour texts that the product's
// content uses: eight hexadecimal digits AARRGGBB, with an optional "#".

#include <optional>
#include <string_view>

namespace lumora::core {

// Each component from 0 to 1.
struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    bool operator==(const RGBAComponents&) const = default;
};

namespace HexColor {

// Drops one leading "#"; the rest must be exactly eight hexadecimal digits
// (either case), read alpha first as AARRGGBB. Absent for any other text.
std::optional<RGBAComponents> parseHexColor(std::string_view text) noexcept;

}  // namespace HexColor

}  // namespace lumora::core
