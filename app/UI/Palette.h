#pragma once

// The app's palette (dark appearance: light text and translucent warm-white
// fills on near-black backgrounds). Every view names its colours by these
// members. Constants, so any thread may read them.

#include <cstdint>
#include <string_view>

namespace lumora::ui {

struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    float opacity;

    // Red from bits 16 to 23, green 8 to 15, blue 0 to 7; higher bits ignored.
    static constexpr Rgba hex(std::uint32_t hex, double opacity) {
        return Rgba{static_cast<std::uint8_t>((hex >> 16) & 0xFF), static_cast<std::uint8_t>((hex >> 8) & 0xFF),
                    static_cast<std::uint8_t>(hex & 0xFF), static_cast<float>(opacity)};
    }
    // An "AARRGGBB" text, "#" optional; the clear colour for any other text.
    static Rgba hexString(std::string_view text) noexcept;

    constexpr bool operator==(const Rgba&) const = default;
};

struct Color {
    struct Accent {
        static constexpr Rgba violet{0x42, 0x23, 0xF7, 1.0F};
        static constexpr Rgba lime{0xD3, 0xFF, 0x34, 1.0F};
        static constexpr Rgba chartreuse{0xD3, 0xFD, 0x2E, 1.0F};
        static constexpr Rgba red{0xFF, 0x42, 0x45, 1.0F};
        static constexpr Rgba green{0x00, 0xDD, 0x6B, 1.0F};
        static constexpr Rgba terracotta{0xC4, 0x62, 0x4A, 1.0F};
        static constexpr Rgba indigo{0x3F, 0x24, 0xDF, 1.0F};
        static constexpr Rgba scarlet{0xFF, 0x18, 0x1B, 1.0F};
    };
    struct Label {
        static constexpr Rgba primary{0xFF, 0xFF, 0xFF, 1.0F};
        static constexpr Rgba secondary{0xF1, 0xED, 0xF2, 0.6F};
        static constexpr Rgba tertiary{0xF1, 0xED, 0xF2, 0.3F};
        static constexpr Rgba cream{0xFF, 0xF6, 0xF0, 1.0F};
    };
    struct Fill {
        static constexpr Rgba strong{0xF8, 0xE9, 0xE6, 0.12F};
        static constexpr Rgba subtle{0xF8, 0xE9, 0xE6, 0.08F};
        static constexpr Rgba medium{0xF8, 0xE9, 0xE6, 0.06F};
        static constexpr Rgba faint{0xF8, 0xE9, 0xE6, 0.04F};
    };
    struct Background {
        static constexpr Rgba base{0x10, 0x0D, 0x12, 1.0F};
        static constexpr Rgba elevated{0x15, 0x12, 0x19, 1.0F};
        static constexpr Rgba raised{0x17, 0x14, 0x18, 1.0F};
        static constexpr Rgba deep{0x0C, 0x09, 0x0F, 1.0F};
        static constexpr Rgba smoke{0x2E, 0x28, 0x2A, 1.0F};
        static constexpr Rgba umber{0x2C, 0x21, 0x1A, 1.0F};
    };
};

}  // namespace lumora::ui
