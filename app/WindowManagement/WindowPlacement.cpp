/*
 * Places windows by plain arithmetic on rectangles whose origin is the bottom-left corner, so a
 * larger y is higher up. The screenclamp functions first pick one screen through visibleFrame,
 * then limit a position to that screen's visible part; they move windows but do not resize them.
 * The covered band and the corner resize work from their arguments alone. Nothing here keeps state
 * between calls.
 */
#include "WindowManagement/WindowPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::windowmanagement {

using windowsystem::Point;
using windowsystem::Rect;
using windowsystem::Size;

namespace {

double maxX(const Rect& rect) noexcept { return rect.x + rect.width; }
double maxY(const Rect& rect) noexcept { return rect.y + rect.height; }

// Rectangles that share only an edge, or have no area, do not overlap.
bool overlaps(const Rect& a, const Rect& b) noexcept {
    // The strict comparisons below are not enough for an empty rectangle: one of width 0 at x 5
    // would count as overlapping a span from 0 to 10.
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    return a.x < maxX(b) && b.x < maxX(a) && a.y < maxY(b) && b.y < maxY(a);
}

}  // namespace

namespace screenclamp {

std::optional<Rect> visibleFrame(const Rect& rect, const ScreenLayout& layout) noexcept {
    const auto& screens = layout.screens;
    if (screens.empty()) return std::nullopt;
    // The whole frame is tested, not the visible one, so a rectangle lying entirely under a panel
    // still finds its screen. Where a rectangle spans two screens, the first in the list wins,
    // whatever the share on each.
    const auto hit = std::ranges::find_if(screens, [&](const ScreenFrames& screen) { return overlaps(screen.frame, rect); });
    if (hit != screens.end()) return hit->visibleFrame;
    // An index past the end of the list is treated like no main screen.
    if (layout.mainIndex && *layout.mainIndex < screens.size()) return screens[*layout.mainIndex].visibleFrame;
    return screens.front().visibleFrame;
}

Point clamp(const Point& origin, const Size& size, const Rect& within, const ScreenLayout& layout) noexcept {
    const auto frame = visibleFrame(within, layout);
    if (!frame) return origin;
    const auto& vf = *frame;
    // The inner max keeps the upper limit from falling below the lower one. In a visible frame
    // from 0 to 1000, a window 300 wide asked for at 900 goes to 700; one 1200 wide gets the limit
    // max(0, -200) and so starts at 0.
    return {std::min(std::max(origin.x, vf.x), std::max(vf.x, maxX(vf) - size.width)),
            std::min(std::max(origin.y, vf.y), std::max(vf.y, maxY(vf) - size.height))};
}

Rect clearOf(const Rect& frame, const Rect& covering, const ScreenLayout& layout) noexcept {
    if (!overlaps(frame, covering)) return frame;
    const auto visible = visibleFrame(covering, layout);
    if (!visible) return frame;
    const auto& vf = *visible;
    Rect placed = frame;
    // With a visible frame from 0 to 1000 and a covering from 600 to 900, the room is 100 on the
    // right and 600 on the left. A window 200 wide then goes to x 400; one 700 wide fits neither
    // side and goes to x 0, leaving 100 overlapped. Room is negative where the covering reaches
    // past the visible frame.
    const double roomRight = maxX(vf) - maxX(covering), roomLeft = covering.x - vf.x;
    if (roomRight >= frame.width) {
        placed.x = maxX(covering);
    } else if (roomLeft >= frame.width) {
        placed.x = covering.x - frame.width;
    } else {
        placed.x = roomRight >= roomLeft ? maxX(vf) - frame.width : vf.x;
    }
    placed.y = std::min(std::max(frame.y, vf.y), std::max(vf.y, maxY(vf) - frame.height));
    return placed;
}

}  // namespace screenclamp

namespace charactergeometry {

// A frame at y 100 with height 400 gives 500 - 60 = 440.
double headLineY(const Rect& frame) noexcept { return maxY(frame) - 0.15 * frame.height; }

double sideInset(const Rect& frame) noexcept {
    // The 37% share decides for ordinary widths: 200 gives an inset of 74 and a band of 52. Below
    // a width of about 7.7 the first term is smaller and keeps the band 2 wide, and under a width
    // of 2 the inset is 0, so it does not go negative.
    return std::min(std::max(frame.width * 0.5 - 1, 0.0), frame.width * 0.37);
}

std::optional<Rect> coveredArea(const Rect& frame, bool backgroundShown, bool fillsScreen) noexcept {
    if (fillsScreen) return std::nullopt;
    if (backgroundShown) return frame;
    const double inset = sideInset(frame);
    return Rect{frame.x + inset, frame.y, frame.width - 2 * inset, frame.height};
}

}  // namespace charactergeometry

const std::array<ResizeCorner, 4>& allResizeCorners() noexcept {
    static constexpr std::array corners{ResizeCorner::topLeft, ResizeCorner::topRight, ResizeCorner::bottomLeft,
                                        ResizeCorner::bottomRight};
    return corners;
}

Rect unboundedRect() noexcept {
    // Starting at -huge / 2 keeps the far edges finite: -huge / 2 + huge is huge / 2.
    constexpr auto huge = std::numeric_limits<double>::max();
    return {-huge / 2, -huge / 2, huge, huge};
}

Rect resizedFrame(ResizeCorner corner, const Point& startMouse, const Point& currentMouse, const Rect& startFrame,
                  double aspectRatio, const Size& minimumSize, const Rect& bounds) noexcept {
    // A zero or broken ratio would give an infinite or NaN frame to the window system.
    if (!std::isfinite(aspectRatio) || aspectRatio <= 0) return startFrame;
    const bool leftEdgeMoves = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomLeft;
    // Positive when the drag goes outward from the frame, whichever side is held.
    const double dx = leftEdgeMoves ? startMouse.x - currentMouse.x : currentMouse.x - startMouse.x;

    // The minimum is applied before the bounds, so the bounds win where the two conflict. Each
    // correction sets both sides to keep the ratio: at ratio 0.5, a 200 by 400 frame dragged
    // outward by 100 becomes 300 by 600, and a bounds height of 500 brings it to 250 by 500.
    double width = std::max(startFrame.width + dx, minimumSize.width);
    double height = width / aspectRatio;
    if (height < minimumSize.height) {
        height = minimumSize.height;
        width = aspectRatio * minimumSize.height;
    }
    if (bounds.width < width) {
        width = bounds.width;
        height = width / aspectRatio;
    }
    // This step can only shrink the width further, so the width limit just applied still holds.
    if (bounds.height < height) {
        height = bounds.height;
        width = aspectRatio * height;
    }

    // The origin is worked out from the final size, after the limits, or the opposite corner would
    // drift. Dragging a left corner of a frame from x 100 to 300 until it is 250 wide puts x at 50
    // and leaves the right edge at 300.
    const bool bottomEdgeStays = corner == ResizeCorner::topLeft || corner == ResizeCorner::topRight;
    return {leftEdgeMoves ? maxX(startFrame) - width : startFrame.x,
            bottomEdgeStays ? startFrame.y : maxY(startFrame) - height, width, height};
}

}  // namespace lumora::windowmanagement
