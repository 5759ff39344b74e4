/*
 * Works out where the side menu and its submenu go and what the menu's pills and view modes show,
 * from the arguments alone and with no state kept between calls. The y axis points up, so a
 * frame's top edge is y + height and opening downwards means subtracting the height. screenHolding
 * picks the screen for an anchor or a panel, and its visible frame feeds the limits in panelOrigin
 * and, through panelVisibleFrame, the submenu's side and the room below the panel. pinStep is
 * meant to be fed its own last width again on the next resize.
 */
#include "SideMenu/SideMenuLayout.h"

#include <algorithm>
#include <cmath>

namespace lumora::sidemenu {

namespace ws = windowsystem;
namespace wm = windowmanagement;

double submenuHeightEstimate() noexcept {
    return static_cast<double>(wm::selectableViewModes().size()) * sidemenulayout::rowHeight +
           sidemenulayout::submenuTitleHeight + sidemenulayout::submenuVerticalPadding;
}

std::optional<wm::ScreenFrames> screenHolding(ws::Point point, const wm::ScreenLayout& layout) noexcept {
    for (const auto& screen : layout.screens) {
        const auto& f = screen.frame;
        // Both edges count, so a point on the border shared by two screens belongs to the one
        // listed first.
        if (point.x >= f.x && point.x <= f.x + f.width && point.y >= f.y && point.y <= f.y + f.height) return screen;
    }
    // The point may lie off every screen; the index is checked against the list before use because
    // it may not match it.
    if (layout.mainIndex && *layout.mainIndex < layout.screens.size()) return layout.screens[*layout.mainIndex];
    if (!layout.screens.empty()) return layout.screens.front();
    return std::nullopt;
}

ws::Point panelOrigin(wm::QuickMenuPresentationSource source, ws::Point anchor, ws::Size panel,
                      const wm::ScreenLayout& layout) noexcept {
    double x = source == wm::QuickMenuPresentationSource::statusItem ? anchor.x - panel.width / 2 : anchor.x;
    double y = anchor.y - panel.height;
    const auto screen = screenHolding(anchor, layout);
    if (!screen) return {x, y};
    const auto& v = screen->visibleFrame;
    // The right limit is applied before the left one, so a panel wider than the visible frame
    // keeps its left edge in view and runs out on the right.
    if (x + panel.width > v.x + v.width) x = v.x + v.width - panel.width;
    if (x < v.x) x = v.x;
    // Opening downwards does not fit. With an anchor at 200, a height of 300 and a visible frame
    // from 0, y would be -100, so the panel stands on the anchor and covers 200 to 500.
    if (y < v.y) y = anchor.y;
    // A tray along the bottom anchors at the icon's lower edge, inside the
    // panel's strut: opened upwards, the menu still keeps out of the panel.
    if (y < v.y) y = v.y;
    // Runs last, so the top edge wins: a panel taller than the visible frame reaches out below it.
    if (y + panel.height > v.y + v.height) y = v.y + v.height - panel.height;
    return {x, y};
}

std::optional<ws::Rect> panelVisibleFrame(const ws::Rect& panel, const wm::ScreenLayout& layout) noexcept {
    const auto screen = screenHolding({panel.x, panel.y}, layout);
    if (!screen) return std::nullopt;
    return screen->visibleFrame;
}

SubmenuPlacement submenuPlacement(const ws::Rect& panel, const std::optional<ws::Rect>& visible) noexcept {
    // Without a visible frame the panel stands in for it, both rooms become 0 and the answer is
    // right.
    const ws::Rect v = visible.value_or(panel);
    const double left = panel.x - v.x;
    const double right = (v.x + v.width) - (panel.x + panel.width);
    // A panel 220 wide at x 1200 in a frame from 0 to 1440 has 1200 on its left and 20 on its
    // right, so the submenu goes left. With too little room on both sides it stays right.
    return left >= sidemenulayout::submenuRoom && right < sidemenulayout::submenuRoom ? SubmenuPlacement::left
                                                                                      : SubmenuPlacement::right;
}

double screenRoomBelowPanelTop(const ws::Rect& panel, const std::optional<ws::Rect>& visible) noexcept {
    return panel.y + panel.height - (visible ? visible->y : 0);
}

PinStep pinStep(const ws::Rect& resized, double pinnedWidth, bool submenuPresented) noexcept {
    PinStep step;
    const double width = resized.width;
    // Moves the origin left by the growth. A panel at x 1000 that grows from 220 to 418 gets x
    // 802, and its right edge stays at 1220. A second call with the width unchanged yields no
    // frame, which ends any chain of resizes.
    const double x = resized.x - (width - pinnedWidth);
    if (std::abs(resized.x - x) > sidemenulayout::pinTolerance) step.frame = ws::Rect{x, resized.y, width, resized.height};
    step.pinnedWidth = width;
    step.stopsPinning = !submenuPresented && width <= sidemenulayout::unpinnedWidth;
    return step;
}

double submenuTopPadding(double rowTop, double submenuHeight, double roomBelowPanelTop) noexcept {
    // With the row at 500, a height of 226 and 600 of room, 126 would stick out, so the padding is
    // 374 and the column ends exactly at 600.
    const double overflow = std::max(0.0, rowTop + submenuHeight - roomBelowPanelTop);
    return std::max(0.0, rowTop - overflow);
}

namespace sidemenulooks {
constexpr ui::Rgba plainFill = ui::Color::Fill::medium;
constexpr ui::Rgba plainForeground = ui::Color::Label::primary;
}  // namespace sidemenulooks

PillLook mutePillLook(bool muted) noexcept {
    if (muted) return {"speaker.slash.fill", "side_menu__unmute", ui::Color::Label::primary, ui::Color::Accent::red};
    return {"speaker.wave.2.fill", "side_menu__mute", sidemenulooks::plainFill, sidemenulooks::plainForeground};
}

PillLook cameraPillLook(bool active) noexcept {
    if (active) return {"video.fill", "side_menu__camera__turn_off", ui::Color::Label::primary, ui::Color::Accent::green};
    return {"video.slash.fill", "side_menu__camera__turn_on", sidemenulooks::plainFill, sidemenulooks::plainForeground};
}

PillLook screenSharePillLook(core::ScreenCaptureStatus status) noexcept {
    constexpr std::string_view symbol = "inset.filled.rectangle.badge.record";
    switch (status) {
    case core::ScreenCaptureStatus::on:
        return {symbol, "side_menu__screen_share__stop", ui::Color::Label::primary, ui::Color::Accent::green};
    case core::ScreenCaptureStatus::activating:
        return {symbol, "side_menu__screen_share__starting", sidemenulooks::plainFill, sidemenulooks::plainForeground, true};
    // Off shares the return below with any value outside the enumeration.
    case core::ScreenCaptureStatus::off: break;
    }
    return {symbol, "side_menu__screen_share__start", sidemenulooks::plainFill, sidemenulooks::plainForeground};
}

PillLook settingsPillLook() noexcept {
    return {"gearshape.fill", "side_menu__settings", sidemenulooks::plainFill, sidemenulooks::plainForeground};
}

PillLook quitPillLook() noexcept { return {"power", "side_menu__quit", sidemenulooks::plainFill, sidemenulooks::plainForeground}; }

std::string_view viewModeSymbol(wm::ViewMode mode) noexcept {
    switch (mode) {
    case wm::ViewMode::scene:
    case wm::ViewMode::sceneFullscreen: return "custom.figure.silhouette.square";
    case wm::ViewMode::transparent: return "custom.figure.silhouette";
    case wm::ViewMode::sPip:
    case wm::ViewMode::pip: return "person.crop.square.fill";
    case wm::ViewMode::screensaver: return "person.fill";
    case wm::ViewMode::holographic: return "figure";
    }
    return "figure";
}

}  // namespace lumora::sidemenu
