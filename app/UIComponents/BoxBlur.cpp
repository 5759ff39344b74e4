#include "UIComponents/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumora::uicomponents {
namespace box_blur {

// Four channels in one vector register (a clang vector type).
using Pixel = float __attribute__((ext_vector_type(4)));

// Lines are stored with zero pixels on both sides, one more than the widest
// box's radius, so a box runs without a branch; only [0, count) is written.
// One box of radius r along a padded line of `count` pixels.
void boxLine(const Pixel* in, Pixel* out, int count, int r, float inverse) {
    Pixel sum = 0;
    for (int k = -r; k <= r; ++k) sum += in[k];
    for (int x = 0; x < count; ++x) {
        out[x] = sum * inverse;
        sum += in[x + r + 1] - in[x - r];
    }
}

// The three boxes along one padded line, ping-ponging between `line` and
// `spare`; the result ends in `line`.
void threeBoxes(std::vector<Pixel>& line, std::vector<Pixel>& spare, int count, const std::array<int, 3>& widths,
                int padding) {
    for (int w : widths) {
        boxLine(line.data() + padding, spare.data() + padding, count, (w - 1) / 2, 1.0F / static_cast<float>(w));
        std::swap(line, spare);
    }
}

// Scratch kept per thread: a blur's buffers are as large as its image, and
// fresh pages cost more than the passes themselves.
struct Scratch {
    std::vector<Pixel> image, line, spare;
};
Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

void grow(std::vector<Pixel>& buffer, std::size_t count) {
    if (buffer.size() < count) buffer.resize(count);
}

}  // namespace box_blur

std::array<int, 3> boxWidths(double radius) {
    if (!(radius > 0) || !std::isfinite(radius)) return {1, 1, 1};
    // Three boxes of widths wl or wl + 2 whose variances add up to radius².
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * radius * radius / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * radius * radius - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int smaller = static_cast<int>(std::lround(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) widths[i] = i < smaller ? lower : upper;
    return widths;
}

void boxBlur(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, double radius) {
    using box_blur::Pixel;
    const auto widths = boxWidths(radius);
    if (widths == std::array<int, 3>{1, 1, 1} || width <= 0 || height <= 0 || pixels == nullptr) return;
    auto& scratch = box_blur::scratch();
    box_blur::grow(scratch.image, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int padding = *std::max_element(widths.begin(), widths.end()) / 2 + 1;
    const std::size_t lineLength = static_cast<std::size_t>(std::max(width, height) + 2 * padding);
    for (auto* buffer : {&scratch.line, &scratch.spare}) {
        buffer->assign(lineLength, Pixel(0));
    }
    Pixel* image = scratch.image.data();
    // Rows: the image's pixels through three boxes into the float image.
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* from = pixels + y * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = from[x];
            scratch.line[padding + x] = Pixel{float(p & 0xFF), float((p >> 8) & 0xFF), float((p >> 16) & 0xFF), float(p >> 24)};
        }
        box_blur::threeBoxes(scratch.line, scratch.spare, width, widths, padding);
        std::copy_n(scratch.line.data() + padding, width, image + static_cast<std::ptrdiff_t>(y) * width);
    }
    // Columns: each through three boxes, straight back into the pixels.
    auto channel = [](float value, std::uint32_t ceiling) {
        return std::min(static_cast<std::uint32_t>(std::max(0.0F, value) + 0.5F), ceiling);
    };
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) scratch.line[padding + y] = image[static_cast<std::ptrdiff_t>(y) * width + x];
        box_blur::threeBoxes(scratch.line, scratch.spare, height, widths, padding);
        for (int y = 0; y < height; ++y) {
            const Pixel& p = scratch.line[padding + y];
            const std::uint32_t alpha = channel(p[3], 255);
            pixels[y * stride + x] =
                (alpha << 24) | (channel(p[2], alpha) << 16) | (channel(p[1], alpha) << 8) | channel(p[0], alpha);
        }
    }
}

std::size_t blurScratchBytes() {
    const auto& scratch = box_blur::scratch();
    return (scratch.image.capacity() + scratch.line.capacity() + scratch.spare.capacity()) * sizeof(box_blur::Pixel);
}

void releaseBlurScratch() { box_blur::scratch() = {}; }

}  // namespace lumora::uicomponents
