#pragma once

// Geometry that keeps the character window and the small windows around it in
// place: choosing a screen and clamping an origin into its visible frame, two
// measures of the figure inside the character window, and the aspect-locked
// resize from a dragged corner. Bottom-left coordinates (ScreenGeometry.h),
// no Qt, no X11: the caller passes the screens it reads from the display.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "WindowSystem/ScreenGeometry.h"

namespace lumora::windowmanagement {

// One monitor: its whole frame and the part not covered by panels and docks.
struct ScreenFrames {
    windowsystem::Rect frame;
    windowsystem::Rect visibleFrame;
    bool operator==(const ScreenFrames&) const = default;
};

// The system's screens in its own order, and which of them is the main one
// (none when it cannot say).
struct ScreenLayout {
    std::span<const ScreenFrames> screens;
    std::optional<std::size_t> mainIndex;
};

// The screens themselves, which a layout only views.
struct ScreenList {
    std::vector<ScreenFrames> screens;
    std::optional<std::size_t> mainIndex;
    ScreenLayout layout() const { return {screens, mainIndex}; }
};

namespace screenclamp {

// The visible frame of the first screen whose frame overlaps `rect`; else the
// main screen's, else the first screen's; none without screens.
std::optional<windowsystem::Rect> visibleFrame(const windowsystem::Rect& rect, const ScreenLayout& layout) noexcept;

// `origin` kept inside the visible frame of the screen chosen for `within`,
// without margin; a window larger than that frame is aligned with its left
// and bottom edges. Without screens the origin is returned unchanged.
windowsystem::Point clamp(const windowsystem::Point& origin, const windowsystem::Size& size,
                          const windowsystem::Rect& within, const ScreenLayout& layout) noexcept;

// Where a window at `frame` goes so that `covering` (the character, above
// it) does not hide it: unchanged where they do not overlap; else moved
// sideways just clear of it, to the right where the visible frame of the
// screen chosen for `covering` has room, else to the left; where neither
// side has room, to the edge of the side with more, overlapping the least.
// Its top-to-bottom place is kept inside that visible frame.
windowsystem::Rect clearOf(const windowsystem::Rect& frame, const windowsystem::Rect& covering,
                           const ScreenLayout& layout) noexcept;

}  // namespace screenclamp

namespace charactergeometry {

// The height at which the character's head sits in its window frame.
double headLineY(const windowsystem::Rect& frame) noexcept;
// The distance from either side edge of the frame to the figure.
double sideInset(const windowsystem::Rect& frame) noexcept;
// What of the screen the character window at `frame` hides from the windows
// below it: the whole card where its background shows, the figure's band
// where it does not; none in a mode that fills the screen (nothing beside it).
std::optional<windowsystem::Rect> coveredArea(const windowsystem::Rect& frame, bool backgroundShown,
                                              bool fillsScreen) noexcept;

}  // namespace charactergeometry

// Declaration order is the order of allResizeCorners().
enum class ResizeCorner { topLeft, topRight, bottomLeft, bottomRight };

const std::array<ResizeCorner, 4>& allResizeCorners() noexcept;

// A rectangle larger than any screen, for a window that has none.
windowsystem::Rect unboundedRect() noexcept;

// The frame after dragging `corner` from `startMouse` to `currentMouse`: only
// horizontal motion counts, the size keeps `aspectRatio` (width over height),
// stays at least `minimumSize` and fits `bounds`, and the opposite corner
// stays where it was. An aspect ratio that is not a positive finite number
// leaves the frame as it started.
windowsystem::Rect resizedFrame(ResizeCorner corner, const windowsystem::Point& startMouse,
                                const windowsystem::Point& currentMouse, const windowsystem::Rect& startFrame,
                                double aspectRatio, const windowsystem::Size& minimumSize,
                                const windowsystem::Rect& bounds) noexcept;

}  // namespace lumora::windowmanagement
