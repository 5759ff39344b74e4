#include "EdgeSmoothing.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lumora::scenerunner::render {

namespace {

// How far apart two channels must be (of 255) to make an edge in colour.
constexpr int colourStep = 40;

bool differ(std::uint32_t a, std::uint32_t b) {
    if (a == b) return false;
    if ((a >> 24) != (b >> 24)) return true;
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > colourStep) return true;
    }
    return false;
}

}  // namespace

void smoothEdges(QImage& frame) {
    const int width = frame.width(), height = frame.height();
    if (width < 3 || height < 3) return;
    std::vector<std::uint8_t> edge(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const auto row = [&](int y) { return reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y)); };
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* here = row(y);
        const std::uint32_t* below = y + 1 < height ? row(y + 1) : nullptr;
        std::uint8_t* mark = &edge[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width && differ(here[x], here[x + 1])) mark[x] = mark[x + 1] = 1;
            if (below && differ(here[x], below[x])) mark[x] = mark[x + width] = 1;
        }
    }
    // Read from the frame as drawn, three rows of it at a time.
    std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * 3);
    const auto keep = [&](int y) {
        const int clamped = std::clamp(y, 0, height - 1);
        std::copy_n(row(clamped), width, source.begin() + static_cast<std::ptrdiff_t>((y + 3) % 3) * width);
    };
    keep(-1);
    keep(0);
    for (int y = 0; y < height; ++y) {
        keep(y + 1);
        const std::uint32_t* rows[3] = {&source[static_cast<std::size_t>((y + 2) % 3) * static_cast<std::size_t>(width)],
                                        &source[static_cast<std::size_t>(y % 3) * static_cast<std::size_t>(width)],
                                        &source[static_cast<std::size_t>((y + 1) % 3) * static_cast<std::size_t>(width)]};
        auto* out = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        const std::uint8_t* mark = &edge[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        for (int x = 0; x < width; ++x) {
            if (!mark[x]) continue;
            const int left = std::max(0, x - 1), right = std::min(width - 1, x + 1);
            // Half the pixel itself, half its four neighbours: the steps soften
            // and a line two pixels wide keeps its core.
            const std::uint32_t taps[5] = {rows[1][x], rows[0][x], rows[2][x], rows[1][left], rows[1][right]};
            std::uint32_t sum[4] = {};
            for (int t = 0; t < 5; ++t) {
                const std::uint32_t w = t == 0 ? 4 : 1;
                for (int c = 0; c < 4; ++c) sum[c] += w * ((taps[t] >> (8 * c)) & 0xff);
            }
            out[x] = ((sum[3] + 4) / 8) << 24 | ((sum[2] + 4) / 8) << 16 | ((sum[1] + 4) / 8) << 8 | ((sum[0] + 4) / 8);
        }
    }
}

}  // namespace lumora::scenerunner::render
