/*
 * Builds an Rgba from a parsed hex text, scaling colour fractions to bytes while alpha stays a
 * fraction.
 */
#include "UI/Palette.h"

#include <cmath>

#include "CoreBase/HexColor.h"

namespace lumora::ui {

Rgba Rgba::hexString(std::string_view text) noexcept {
    const auto parsed = core::HexColor::parseHexColor(text);
    if (!parsed) return Rgba{0, 0, 0, 0};
    // Rounds instead of truncating: 0.5 becomes 128, not 127.
    const auto byte = [](double component) { return static_cast<std::uint8_t>(std::lround(component * 255)); };
    return Rgba{byte(parsed->red), byte(parsed->green), byte(parsed->blue), static_cast<float>(parsed->alpha)};
}

}  // namespace lumora::ui
