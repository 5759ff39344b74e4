/*
 * Softens hard steps between neighbouring pixels of a drawn frame, in place. A first pass compares
 * each pixel of the area with its right and lower neighbours and marks both sides of a step; a
 * second blends the marked pixels with their neighbours. Marking is finished before any pixel is
 * written, and blending reads copied rows, so a softened pixel never feeds into the next one.
 */
#include "EdgeSmoothing.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lumora::scenerunner::render {

namespace {

// How far apart two channels must be (of 255) to make an edge in colour.
constexpr int colourStep = 40;

// Any difference in the top byte counts; each lower byte must differ by more than colourStep, so
// 100 against 140 is no edge and 100 against 141 is one.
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
    smoothEdges(frame, frame.rect());
}

// Rows are read as 32-bit words, so the frame must hold four bytes a pixel. Steps across the
// border of the area are not marked, though blending does read the pixels just outside it.
void smoothEdges(QImage& frame, const QRect& within) {
    const int width = frame.width(), height = frame.height();
    if (width < 3 || height < 3) return;
    const QRect area = within & frame.rect();
    if (area.isEmpty()) return;
    const int left0 = area.left(), top = area.top(), span = area.width(), rows = area.height();
    std::vector<std::uint8_t> edge(static_cast<std::size_t>(span) * static_cast<std::size_t>(rows), 0);
    const auto row = [&](int y) { return reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y)) + left0; };
    for (int y = 0; y < rows; ++y) {
        const std::uint32_t* here = row(top + y);
        const std::uint32_t* below = y + 1 < rows ? row(top + y + 1) : nullptr;
        std::uint8_t* mark = &edge[static_cast<std::size_t>(y) * static_cast<std::size_t>(span)];
        for (int x = 0; x < span; ++x) {
            if (x + 1 < span && differ(here[x], here[x + 1])) mark[x] = mark[x + 1] = 1;
            if (below && differ(here[x], below[x])) mark[x] = mark[x + span] = 1;
        }
    }
    // Read from the frame as drawn, three rows of it at a time (a pixel
    // beside the area on each side, where the frame has one).
    const int from = std::max(0, left0 - 1), to = std::min(width - 1, left0 + span);
    const int kept = to - from + 1;
    std::vector<std::uint32_t> source(static_cast<std::size_t>(kept) * 3);
    // The slot follows the unclamped y, so above row 0 a copy of row 0 stands in as its own
    // neighbour. With top = 0, row -1 goes to slot 2, row 0 to slot 0 and row 1 to slot 1.
    const auto keep = [&](int y) {
        const int clamped = std::clamp(y, 0, height - 1);
        std::copy_n(reinterpret_cast<const std::uint32_t*>(frame.constScanLine(clamped)) + from, kept,
                    source.begin() + static_cast<std::ptrdiff_t>((y - top + 3) % 3) * kept);
    };
    keep(top - 1);
    keep(top);
    for (int y = 0; y < rows; ++y) {
        // Must run before row top + y is written: on the frame's last row the clamp copies that
        // same row.
        keep(top + y + 1);
        const std::uint32_t* rows3[3] = {&source[static_cast<std::size_t>((y + 2) % 3) * static_cast<std::size_t>(kept)],
                                         &source[static_cast<std::size_t>(y % 3) * static_cast<std::size_t>(kept)],
                                         &source[static_cast<std::size_t>((y + 1) % 3) * static_cast<std::size_t>(kept)]};
        auto* out = reinterpret_cast<std::uint32_t*>(frame.scanLine(top + y));
        const std::uint8_t* mark = &edge[static_cast<std::size_t>(y) * static_cast<std::size_t>(span)];
        for (int i = 0; i < span; ++i) {
            if (!mark[i]) continue;
            const int x = left0 + i;
            const int left = std::max(0, x - 1), right = std::min(width - 1, x + 1);
            // Half the pixel itself, half its four neighbours: the steps soften
            // and a line two pixels wide keeps its core.
            const std::uint32_t taps[5] = {rows3[1][x - from], rows3[0][x - from], rows3[2][x - from], rows3[1][left - from],
                                           rows3[1][right - from]};
            std::uint32_t sum[4] = {};
            for (int t = 0; t < 5; ++t) {
                const std::uint32_t w = t == 0 ? 4 : 1;
                for (int c = 0; c < 4; ++c) sum[c] += w * ((taps[t] >> (8 * c)) & 0xff);
            }
            // The weights add up to 8, and adding 4 rounds to nearest. A 255 channel with one
            // neighbour at 0 gives (1785 + 4) / 8 = 223; the reverse gives 32.
            out[x] = ((sum[3] + 4) / 8) << 24 | ((sum[2] + 4) / 8) << 16 | ((sum[1] + 4) / 8) << 8 | ((sum[0] + 4) / 8);
        }
    }
}

}  // namespace lumora::scenerunner::render
