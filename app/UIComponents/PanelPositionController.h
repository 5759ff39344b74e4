#pragma once

// Where a floating panel (a tooltip, a side menu) goes next to its anchor:
// the preferred side if the panel fits there, else the same side slid along
// to stay on the screen, else the opposite side and then the two others, and
// as a last resort the preferred placement pinned inside the visible frame.
// Screen coordinates with the origin at the bottom-left and y growing upward;
// leading and trailing are always left and right. Pure and thread-free.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "WindowSystem/ScreenGeometry.h"

namespace lumora::uicomponents {

using windowsystem::Point;
using windowsystem::Rect;
using windowsystem::Size;

// Along a horizontal side: the panel's left edge, centre or right edge; along
// a vertical side: its bottom, centre or top.
enum class EdgeAlignment : std::uint8_t { leading = 0, center = 1, trailing = 2 };

// The side of the anchor a panel sits on.
enum class PanelEdge : std::uint8_t { top = 0, leading = 1, bottom = 2, trailing = 3 };

namespace PanelPositionController {

struct Placement {
    PanelEdge edge = PanelEdge::bottom;
    EdgeAlignment alignment = EdgeAlignment::leading;
    bool operator==(const Placement&) const = default;
};

struct Resolved {
    Point origin;  // the panel frame's bottom-left corner
    Placement placement;
    bool usedPreferredPlacement = false;  // fitted without any adjustment
    bool operator==(const Resolved&) const = default;
};

// The four candidates in the order they are tried.
std::array<Placement, 4> candidates(Placement preferred) noexcept;

// The origin of `placement` before any sliding: across the side the offset is
// a gap away from the anchor, along it a plain shift.
Point origin(const Rect& anchorRect, Placement placement, Size panelSize, Point offset) noexcept;

Resolved resolve(const Rect& anchorRect, Placement preferred, Size panelSize, Point offset,
                 const Rect& visibleFrame) noexcept;

}  // namespace PanelPositionController

// Which screen's visible frame an anchor is resolved against: the anchor
// window's screen, else the first screen whose frame contains the anchor
// rectangle's midpoint (in the order listed), else the main screen; the zero
// rectangle when there is no screen at all.
struct ScreenArea {
    Rect frame;
    Rect visibleFrame;
};
Rect anchorVisibleFrame(std::optional<std::size_t> windowScreen, std::span<const ScreenArea> screens,
                        std::optional<std::size_t> mainScreen, const Rect& anchorRect) noexcept;

// Whether `inner` lies wholly inside `outer` (touching edges count as inside).
bool rectContains(const Rect& outer, const Rect& inner) noexcept;

// The rectangle spanned by two points (zero size for equal points).
Rect spanning(Point a, Point b) noexcept;
// The intersection of two rectangles when it is at least 1 wide and 1 high.
std::optional<Rect> visibleIntersection(const Rect& a, const Rect& b) noexcept;

}  // namespace lumora::uicomponents
