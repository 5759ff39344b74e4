#pragma once

// The kit's materials. There is no live blur (ARCHITECTURE): each material is
// a translucent dark fill, and this is the one table of their values.

#include <cstdint>

namespace lumora::uicomponents {

enum class Material {
    ultraThin,
    thin,
    contentBackground,  // material 18 of the platform's visual-effect views
    sidebar,            // behind a window's sidebar
};

struct MaterialFill {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    float opacity;
};

constexpr MaterialFill materialFill(Material material) noexcept {
    switch (material) {
        case Material::ultraThin: return {0x2A, 0x26, 0x2D, 0.55F};
        case Material::thin: return {0x22, 0x1F, 0x26, 0.70F};
        case Material::contentBackground: return {0x1A, 0x17, 0x1D, 0.82F};
        case Material::sidebar: return {0x1D, 0x1A, 0x20, 0.88F};
    }
    return {0, 0, 0, 0};
}

}  // namespace lumora::uicomponents
