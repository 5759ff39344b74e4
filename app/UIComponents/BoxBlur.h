#pragma once

// The kit's one blur on raw pixels: three box passes in each direction that
// approximate a Gaussian whose standard deviation is `radius`. Pixels are
// 32-bit premultiplied ARGB, alpha in the top byte. Outside the image is transparent, so what spreads past an edge is
// lost and the total alpha of a picture away from the edges is kept.
// ImageBlur.h (widgets) is the QImage form every view uses.

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumora::uicomponents {

// The widths (odd) of the three boxes for a radius; all 1 at radius 0.
std::array<int, 3> boxWidths(double radius);

// Blurs in place; `stride` in pixels. Radius 0 (or less, or not finite)
// leaves the pixels as they are.
void boxBlur(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, double radius);

// Each thread keeps its blur's scratch between blurs, as large as the
// largest image it blurred (fresh pages cost more than the passes): its
// bytes now, and a way to give it back once the views that blur are gone.
std::size_t blurScratchBytes();
void releaseBlurScratch();

}  // namespace lumora::uicomponents
