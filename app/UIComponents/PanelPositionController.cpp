/*
 * Places a panel beside its anchor by trying four sides and testing each position against the
 * visible frame. resolve drives this: candidates sets the order, origin computes the raw position,
 * slid corrects it along the side, and rectContains accepts or rejects the result.
 * anchorVisibleFrame can supply the frame to resolve against. Everything is computed from the
 * arguments, and no state is kept between calls.
 */
#include "UIComponents/PanelPositionController.h"

#include <algorithm>
#include <cmath>

namespace lumora::uicomponents {
namespace PanelPositionController {
namespace {

double minX(const Rect& r) { return r.x; }
double maxX(const Rect& r) { return r.x + r.width; }
double minY(const Rect& r) { return r.y; }
double maxY(const Rect& r) { return r.y + r.height; }

bool horizontal(PanelEdge edge) { return edge == PanelEdge::top || edge == PanelEdge::bottom; }

// Clamps only the coordinate along the side; the minimum is taken first, so a
// panel larger than the frame ends at its minimum.
Point slid(Point at, PanelEdge edge, Size size, const Rect& frame) {
    if (horizontal(edge)) {
        // In a frame from 0 to 100, a panel 30 wide at x = 90 moves to 70, flush with the right
        // edge. One 120 wide gets -20 from the min, which the max brings back to 0.
        at.x = std::max(minX(frame), std::min(maxX(frame) - size.width, at.x));
    } else {
        at.y = std::max(minY(frame), std::min(maxY(frame) - size.height, at.y));
    }
    return at;
}

}  // namespace

std::array<Placement, 4> candidates(Placement preferred) noexcept {
    using E = PanelEdge;
    std::array<E, 4> edges{};
    switch (preferred.edge) {
        case E::top: edges = {E::top, E::bottom, E::leading, E::trailing}; break;
        case E::leading: edges = {E::leading, E::trailing, E::top, E::bottom}; break;
        case E::bottom: edges = {E::bottom, E::top, E::leading, E::trailing}; break;
        case E::trailing: edges = {E::trailing, E::leading, E::top, E::bottom}; break;
    }
    std::array<Placement, 4> result{};
    // The alignment is carried over unchanged, so its meaning turns with the edge: leading lines
    // up left edges above or below the anchor, but bottom edges beside it.
    for (std::size_t i = 0; i < edges.size(); ++i) result[i] = Placement{edges[i], preferred.alignment};
    return result;
}

Point origin(const Rect& anchor, Placement placement, Size size, Point offset) noexcept {
    Point at;
    if (horizontal(placement.edge)) {
        // The origin is the panel's bottom-left corner, so only the bottom case subtracts the
        // height. For an anchor at y = 100, 20 high, a panel 50 high and an offset of 4, top gives
        // 124 and bottom gives 46.
        at.y = placement.edge == PanelEdge::top ? maxY(anchor) + offset.y : minY(anchor) - size.height - offset.y;
        switch (placement.alignment) {
            case EdgeAlignment::leading: at.x = minX(anchor); break;
            case EdgeAlignment::center: at.x = anchor.x + anchor.width / 2 - size.width / 2; break;
            case EdgeAlignment::trailing: at.x = maxX(anchor) - size.width; break;
        }
        at.x += offset.x;
    } else {
        at.x = placement.edge == PanelEdge::leading ? minX(anchor) - size.width - offset.x : maxX(anchor) + offset.x;
        switch (placement.alignment) {
            case EdgeAlignment::leading: at.y = minY(anchor); break;
            case EdgeAlignment::center: at.y = anchor.y + anchor.height / 2 - size.height / 2; break;
            case EdgeAlignment::trailing: at.y = maxY(anchor) - size.height; break;
        }
        at.y += offset.y;
    }
    return at;
}

Resolved resolve(const Rect& anchor, Placement preferred, Size size, Point offset, const Rect& frame) noexcept {
    const auto tried = candidates(preferred);
    for (std::size_t i = 0; i < tried.size(); ++i) {
        const Point at = origin(anchor, tried[i], size, offset);
        if (rectContains(frame, {at.x, at.y, size.width, size.height})) return {at, tried[i], i == 0};
        // Sliding leaves the coordinate across the side alone, so a side without enough depth
        // fails the second test too and the next candidate is tried.
        const Point moved = slid(at, tried[i].edge, size, frame);
        if (rectContains(frame, {moved.x, moved.y, size.width, size.height})) return {moved, tried[i], false};
    }
    // Reached when no candidate fits. Both axes are clamped here, so the panel may cover its
    // anchor; one larger than the frame starts at the frame's left or bottom edge and runs past
    // the opposite one.
    Point pinned = origin(anchor, preferred, size, offset);
    pinned.x = std::max(minX(frame), std::min(maxX(frame) - size.width, pinned.x));
    pinned.y = std::max(minY(frame), std::min(maxY(frame) - size.height, pinned.y));
    return {pinned, preferred, false};
}

}  // namespace PanelPositionController

bool rectContains(const Rect& outer, const Rect& inner) noexcept {
    // The comparisons include equality because slid can leave a panel flush with the frame's edge,
    // which must still count as fitting.
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

Rect anchorVisibleFrame(std::optional<std::size_t> windowScreen, std::span<const ScreenArea> screens,
                        std::optional<std::size_t> mainScreen, const Rect& anchor) noexcept {
    // An index past the end of the list is treated like an absent one and falls through to the
    // midpoint search.
    if (windowScreen && *windowScreen < screens.size()) return screens[*windowScreen].visibleFrame;
    const double midX = anchor.x + anchor.width / 2;
    const double midY = anchor.y + anchor.height / 2;
    for (const ScreenArea& screen : screens) {
        const Rect& f = screen.frame;
        // Half-open ranges give a midpoint on a shared edge to one screen: with screens spanning 0
        // to 100 and 100 to 200, x = 100 belongs to the second.
        if (midX >= f.x && midX < f.x + f.width && midY >= f.y && midY < f.y + f.height) return screen.visibleFrame;
    }
    if (mainScreen && *mainScreen < screens.size()) return screens[*mainScreen].visibleFrame;
    return {};
}

Rect spanning(Point a, Point b) noexcept {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

std::optional<Rect> visibleIntersection(const Rect& a, const Rect& b) noexcept {
    const double left = std::max(a.x, b.x);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y, b.y);
    const double top = std::min(a.y + a.height, b.y + b.height);
    // Disjoint rectangles give a negative difference and touching ones give 0, so this one test
    // rejects both along with slivers.
    if (right - left < 1 || top - bottom < 1) return std::nullopt;
    return Rect{left, bottom, right - left, top - bottom};
}

}  // namespace lumora::uicomponents
