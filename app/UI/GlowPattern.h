#pragma once

// The glow pattern behind the animated glow background: 34 soft elliptical
// glows on black, each drifting, turning, pulsing and shifting hue at its own
// slow rate. Every rate comes from a small hash of the glow's index, so one
// elapsed time always gives one picture. This is the arithmetic; the widgets
// library paints it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumora::ui {

struct GlowRecord {
    float center[2];  // unit coordinates, y from the bottom edge upwards
    float sigma[2];   // spreads along the glow's own axes
    float angle;      // radians
    float color[3];
    float intensity;
};

// The fixed table, in drawing order.
std::span<const GlowRecord> glowRecords();

// fract of a small polynomial of fract(0.1031 x): in [0, 1).
float glowHash(float x);

struct GlowFrame {
    float cx = 0, cy = 0;               // animated centre, unit coordinates, y upwards
    float sigmaX = 0, sigmaY = 0;
    float cosTheta = 0, minusSinTheta = 0;  // the rotation into the glow's own axes
    float red = 0, green = 0, blue = 0, alpha = 0;  // half-precision products
    // The octagon that holds the glow out to 3√2 spreads, in canvas points (y down).
    std::array<std::array<double, 2>, 8> outline{};
};

// Glow `index` at `time` seconds on a canvas of `width` × `height` points.
GlowFrame animatedGlow(std::size_t index, float time, double width, double height);

// Draws one frame: black, then every glow added on (a Gaussian in the glow's
// own axes over its octagon, which holds the ellipse of 3√2 spreads; past
// that the Gaussian is below an 8-bit step). Pixels are opaque ARGB32, `stride`
// in pixels; the canvas is `width` × `height` points at one pixel each.
void renderGlowPattern(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, float time);
// Frees the sums the calling thread's frames are added up in (16 bytes a
// pixel, kept from frame to frame while a pattern animates).
void releaseGlowScratch();
// The bytes those sums take on the calling thread now.
std::size_t glowScratchBytes();

// 3√2: how many spreads the octagon reaches.
inline constexpr float glowReach = 4.2426405F;

}  // namespace lumora::ui
