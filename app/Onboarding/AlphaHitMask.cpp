/*
 * Turns an image's alpha values into answers about its visible shape: whether a point hits it, and
 * which rectangles cover it. Rows are stored from the top down, and a pixel counts as opaque when
 * its alpha is above the threshold, not equal to it. The rectangles of a region never overlap, and
 * subtract keeps that true when it cuts a hole.
 */
#include "Onboarding/AlphaHitMask.h"

#include <algorithm>
#include <cmath>

namespace lumora::onboarding {

std::optional<AlphaHitMask> AlphaHitMask::make(int width, int height, std::vector<std::uint8_t> alpha) {
    if (width < 1 || height < 1) return std::nullopt;
    // Widened before multiplying, so large dimensions cannot overflow int. The exact size is what
    // lets later lookups index without a check.
    if (alpha.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return std::nullopt;
    return AlphaHitMask(width, height, std::move(alpha));
}

bool AlphaHitMask::isOpaque(double x, double y, double w, double h, std::uint8_t threshold) const {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return false;
    const double columnValue = std::floor(x / w * width_);
    // Here y counts upwards from the bottom. With 4 rows and h 100, y 10 gives 0 from the bottom,
    // so row 3. Clamping before the cast keeps it in int's range and gives outside points the
    // nearest edge pixel.
    const double rowValue = std::floor(y / h * height_);
    const int column = static_cast<int>(std::clamp(columnValue, 0.0, double(width_ - 1)));
    const int fromBottom = static_cast<int>(std::clamp(rowValue, 0.0, double(height_ - 1)));
    const int row = std::clamp(height_ - 1 - fromBottom, 0, height_ - 1);
    return alpha_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column)] > threshold;
}

std::vector<MaskRect> AlphaHitMask::opaqueRegion(std::uint8_t threshold) const {
    std::vector<MaskRect> bands;
    std::vector<MaskRect> open;  // the previous row's runs, growing downwards
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height_; ++y) {
        runs.clear();
        const std::uint8_t* row = alpha_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = 0; x < width_;) {
            if (row[x] <= threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width_ && row[x] > threshold) ++x;
            runs.emplace_back(start, x - start);
        }
        // Bands grow only if every run matches; otherwise all of them close. An empty row closes
        // them as well.
        const bool same = runs.size() == open.size() &&
                          std::equal(runs.begin(), runs.end(), open.begin(), [](const auto& run, const MaskRect& band) {
                              return run.first == band.x && run.second == band.width;
                          });
        if (same) {
            for (MaskRect& band : open) ++band.height;
            continue;
        }
        bands.insert(bands.end(), open.begin(), open.end());
        open.clear();
        for (const auto& [start, length] : runs) open.push_back({start, y, length, 1});
    }
    bands.insert(bands.end(), open.begin(), open.end());
    return bands;
}

std::vector<MaskRect> subtract(const std::vector<MaskRect>& region, const MaskRect& hole) {
    std::vector<MaskRect> result;
    result.reserve(region.size() + 8);
    const int holeRight = hole.x + hole.width;
    const int holeBottom = hole.y + hole.height;
    for (const MaskRect& r : region) {
        const int right = r.x + r.width;
        const int bottom = r.y + r.height;
        if (hole.width <= 0 || hole.height <= 0 || holeRight <= r.x || hole.x >= right || holeBottom <= r.y || hole.y >= bottom) {
            result.push_back(r);
            continue;
        }
        // A 10 by 10 square at 0,0 with a 4 by 4 hole at 3,3 leaves full-width strips of height 3
        // above and below, and 3 by 4 pieces left and right: 30 + 30 + 12 + 12 = 84.
        const int top = std::max(r.y, hole.y);
        const int under = std::min(bottom, holeBottom);
        if (r.y < hole.y) result.push_back({r.x, r.y, r.width, hole.y - r.y});
        if (bottom > holeBottom) result.push_back({r.x, holeBottom, r.width, bottom - holeBottom});
        if (r.x < hole.x) result.push_back({r.x, top, hole.x - r.x, under - top});
        if (right > holeRight) result.push_back({holeRight, top, right - holeRight, under - top});
    }
    return result;
}

}  // namespace lumora::onboarding
