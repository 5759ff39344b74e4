#pragma once

// The side menu's geometry and looks as pure functions, in the bottom-left
// screen coordinates of WindowSystem/ScreenGeometry.h: where the panel opens,
// on which side the view-mode submenu goes, how the panel's right edge stays
// put while a submenu on the left widens it, where the submenu column starts,
// and what each pill and view mode shows.

#include <optional>
#include <string_view>

#include "Core/Media/ScreenRecordingService.h"
#include "UI/Palette.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/ViewMode.h"
#include "WindowManagement/WindowPlacement.h"

namespace lumora::sidemenu {

// The side of the menu panel on which an open submenu column sits.
enum class SubmenuPlacement { left, right };

namespace sidemenulayout {
// The room a submenu needs beside the panel.
inline constexpr double submenuRoom = 198;
// While pinned, a panel back at this width or less has no submenu left in it.
inline constexpr double unpinnedWidth = 221;
inline constexpr double mainColumnWidth = 220;
inline constexpr double rowHeight = 36;
inline constexpr double submenuTitleHeight = 22;
inline constexpr double submenuVerticalPadding = 24;
// Moves smaller than this are rounding, not a change of width.
inline constexpr double pinTolerance = 0.5;
inline constexpr double fadeInSeconds = 0.14;
inline constexpr double hoverOpenSeconds = 0.08;
inline constexpr double hoverCloseSeconds = 0.18;
}  // namespace sidemenulayout

// The submenu's height before it was ever measured: five mode rows, its
// title and its vertical padding (226).
double submenuHeightEstimate() noexcept;

// The first screen whose frame holds `point` (edges included), else the main
// screen, else the first; none without screens.
std::optional<windowmanagement::ScreenFrames> screenHolding(windowsystem::Point point,
                                                            const windowmanagement::ScreenLayout& layout) noexcept;

// The panel's origin for an anchor: centred under a status-item anchor, left
// edge at a click on the character, top edge at the anchor; then kept inside
// the visible frame of the anchor's screen (a panel too low opens upwards,
// its bottom edge at the anchor). Without screens the first step alone.
windowsystem::Point panelOrigin(windowmanagement::QuickMenuPresentationSource source, windowsystem::Point anchor,
                                windowsystem::Size panel, const windowmanagement::ScreenLayout& layout) noexcept;

// The visible frame of the screen holding the panel's origin; none without screens.
std::optional<windowsystem::Rect> panelVisibleFrame(const windowsystem::Rect& panel,
                                                    const windowmanagement::ScreenLayout& layout) noexcept;

// Left only when the left has the room and the right has not; right without a screen.
SubmenuPlacement submenuPlacement(const windowsystem::Rect& panel, const std::optional<windowsystem::Rect>& visible) noexcept;

// From the panel's top edge down to the bottom of the visible frame (to 0 without one).
double screenRoomBelowPanelTop(const windowsystem::Rect& panel, const std::optional<windowsystem::Rect>& visible) noexcept;

// One resize of a panel whose right edge is pinned: the frame it now has,
// the width last seen and whether a submenu is open.
struct PinStep {
    // Set when the panel must move to keep its right edge.
    std::optional<windowsystem::Rect> frame;
    double pinnedWidth = 0;
    bool stopsPinning = false;
    bool operator==(const PinStep&) const = default;
};
PinStep pinStep(const windowsystem::Rect& resized, double pinnedWidth, bool submenuPresented) noexcept;

// The submenu column's top padding: level with the view-mode row, lifted by
// what would reach below the visible frame, never above the panel's top.
double submenuTopPadding(double rowTop, double submenuHeight, double roomBelowPanelTop) noexcept;

// One pill of the pill bar as it shows now.
struct PillLook {
    std::string_view symbol;
    std::string_view tooltipKey;
    ui::Rgba fill;
    ui::Rgba foreground;
    bool pulses = false;
    bool operator==(const PillLook&) const = default;
};
PillLook mutePillLook(bool muted) noexcept;
PillLook cameraPillLook(bool active) noexcept;
// Without a service the status is off.
PillLook screenSharePillLook(core::ScreenCaptureStatus status) noexcept;
PillLook settingsPillLook() noexcept;
PillLook quitPillLook() noexcept;

// The symbol of a mode, for the view-mode row and the submenu.
std::string_view viewModeSymbol(windowmanagement::ViewMode mode) noexcept;

}  // namespace lumora::sidemenu
