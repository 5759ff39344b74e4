#pragma once

// The opacity of the login overlay's illustration as drawn, one byte per
// point, row 0 at the top; and the part of the overlay that takes the mouse:
// the pixels above the threshold minus the onboarding window's rectangle,
// as rectangles for the window system's input shape. Qt-free.

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora::onboarding {

// Points, top-left origin, y down (the panel's own coordinates).
struct MaskRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const MaskRect&) const = default;
};

class AlphaHitMask {
public:
    static constexpr std::uint8_t defaultThreshold = 26;

    // None when either side is under 1 after dropping the fraction, or
    // `alpha` does not hold width × height bytes.
    static std::optional<AlphaHitMask> make(int width, int height, std::vector<std::uint8_t> alpha);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    const std::vector<std::uint8_t>& alpha() const noexcept { return alpha_; }

    // For (x, y) with y measured upwards from the bottom edge of an area of
    // size (w, h); false for an empty area or a coordinate that is not finite.
    // A point on the right or top edge maps to the last column or the top row.
    bool isOpaque(double x, double y, double w, double h, std::uint8_t threshold = defaultThreshold) const;

    // The pixels above `threshold` as rectangles: runs within a row, rows
    // with equal runs merged into bands. Made once per mask.
    std::vector<MaskRect> opaqueRegion(std::uint8_t threshold = defaultThreshold) const;

private:
    AlphaHitMask(int width, int height, std::vector<std::uint8_t> alpha)
        : width_(width), height_(height), alpha_(std::move(alpha)) {}
    int width_;
    int height_;
    std::vector<std::uint8_t> alpha_;
};

// `region` less `hole` (rectangles that do not overlap stay apart).
std::vector<MaskRect> subtract(const std::vector<MaskRect>& region, const MaskRect& hole);

}  // namespace lumora::onboarding
