#pragma once

// The one conversion between the X11 desktop (origin at its top-left corner,
// y growing downward) and the frame the renderer speaks of (origin at the
// desktop's bottom-left corner, y growing upward). The reference height is the
// whole desktop's (the root window's), so every screen of a multi-monitor
// layout maps the same way. The conversion is its own inverse.

namespace lumora::windowsystem {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// A rectangle in the other convention.
constexpr Rect flipped(const Rect& rect, double desktopHeight) noexcept {
    return {rect.x, desktopHeight - rect.y - rect.height, rect.width, rect.height};
}

// A point's y in the other convention.
constexpr double flippedY(double y, double desktopHeight) noexcept { return desktopHeight - y; }

}  // namespace lumora::windowsystem
