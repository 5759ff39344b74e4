#pragma once

// What the character window's full-screen toggle button shows and does, as
// the overlay's view reads it: visibility, opacity, symbol and tooltip from
// the view mode and the pointer, and the mode a press asks for. No Qt.

#include <string_view>

#include "WindowManagement/ViewMode.h"

namespace lumora::windowmanagement::fullscreentoggle {

inline constexpr double buttonSide = 36;    // points, square hit area
inline constexpr double buttonInset = 8;    // from the bottom and trailing edges
inline constexpr double fadeSeconds = 0.2;  // ease in and out on opacity changes
inline constexpr double tooltipDelaySeconds = 0.4;

struct ButtonLook {
    bool shown = false;  // also whether it takes clicks
    double opacity = 0;
    std::string_view symbol;
    std::string_view tooltipKey;
    bool operator==(const ButtonLook&) const = default;
};

// `pointerInWindow`: over the window's content; `hovered`: over the button.
ButtonLook buttonLook(ViewMode mode, bool pointerInWindow, bool hovered) noexcept;

// The mode a press of the button asks the view-mode surface for.
ViewMode pressTarget(ViewMode mode) noexcept;

}  // namespace lumora::windowmanagement::fullscreentoggle
