/*
 * Holds the per-mode constants in one table and answers questions about a mode from it. Most
 * functions read a field of the mode's row; aspect ratio and minimum size are computed from the
 * default size, while shadow, background and movability follow from the mode itself. The hotkey
 * lookup groups related modes so that one key serves a whole group. applyWindowConstraints() is
 * the one function here that acts on a window.
 */
#include "WindowManagement/ViewMode.h"

#include "Hotkeys/HotkeyBinding.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::windowmanagement {

namespace {

// The constants of one mode. The width and height inside `size` mean something only when its kind
// is Kind::size.
struct ModeRow {
    ViewMode mode;
    std::string_view raw;
    std::string_view titleKey;
    core::AnalyticsViewMode analytics;
    DefaultSize size;
    bool nativelyResizable;
    int level;
    double corner;
    int camera;
    bool fullscreenCapable;
};

using A = core::AnalyticsViewMode;
// Rows must stand in the enum's declaration order, because row() uses the enumerator's value as
// index. ViewMode::pip has value 4, so it reads the fifth row and gets camera 2. A new mode needs
// a row at the matching place and a larger array.
const std::array<ModeRow, 7>& rows() {
    static const std::array<ModeRow, 7> table{{
        {ViewMode::scene, "scene", "side_menu__view_mode__scene", A::scene, DefaultSize::of(350, 700), true, 3, 24, 4, true},
        {ViewMode::sceneFullscreen, "sceneFullscreen", "side_menu__view_mode__scene", A::fullscreen,
         DefaultSize::nativeFullscreen(), false, 23, 24, 4, true},
        {ViewMode::transparent, "transparent", "side_menu__view_mode__overlay", A::compact, DefaultSize::of(592, 700),
         false, 3, 0, 0, false},
        {ViewMode::sPip, "sPip", "side_menu__view_mode__portrait", A::pipSmall, DefaultSize::of(200, 300), true, 3, 24,
         3, false},
        {ViewMode::pip, "pip", "side_menu__view_mode__portrait", A::pip, DefaultSize::of(200, 300), true, 3, 24, 2,
         false},
        {ViewMode::screensaver, "screensaver", "side_menu__view_mode__screensaver", A::screensaver,
         DefaultSize::windowedFullscreen(), false, 23, 0, 1, false},
        {ViewMode::holographic, "holographic", "side_menu__view_mode__holographic_device", A::holographic,
         DefaultSize::nativeFullscreen(), false, 23, 24, 5, true},
    }};
    return table;
}

// The index is not checked: `mode` must be a declared enumerator, not a number cast to the type.
const ModeRow& row(ViewMode mode) noexcept { return rows()[static_cast<std::size_t>(mode)]; }

}  // namespace

std::span<const ViewMode> allViewModes() noexcept {
    // Static storage keeps the returned span valid after the call.
    static constexpr std::array modes{ViewMode::scene,       ViewMode::sceneFullscreen, ViewMode::transparent,
                                      ViewMode::sPip,        ViewMode::pip,             ViewMode::screensaver,
                                      ViewMode::holographic};
    return modes;
}

std::span<const ViewMode> selectableViewModes() noexcept {
    static constexpr std::array modes{ViewMode::scene, ViewMode::transparent, ViewMode::pip, ViewMode::screensaver,
                                      ViewMode::holographic};
    return modes;
}

std::string_view rawValue(ViewMode mode) noexcept { return row(mode).raw; }

// Compares with each row in turn, so the names accepted here are exactly those rawValue() gives
// out.
std::optional<ViewMode> viewModeNamed(std::string_view rawValue) noexcept {
    for (const auto& each : rows()) {
        if (each.raw == rawValue) return each.mode;
    }
    return std::nullopt;
}

std::string_view sideMenuTitleKey(ViewMode mode) noexcept { return row(mode).titleKey; }
core::AnalyticsViewMode analyticsMode(ViewMode mode) noexcept { return row(mode).analytics; }
DefaultSize defaultSize(ViewMode mode) noexcept { return row(mode).size; }

// Scene gives 350 / 700 = 0.5 and both pip modes 200 / 300, about 0.67. The missing value for
// other kinds also drives isFullscreenKind().
std::optional<double> aspectRatio(ViewMode mode) noexcept {
    const auto size = defaultSize(mode);
    if (size.kind != DefaultSize::Kind::size) return std::nullopt;
    return size.size.width / size.size.height;
}

// Scene gives 0.5 x 300 = 150, so 150 x 300. For the pip modes the result is 200 x 300, the same
// as their default size.
std::optional<windowsystem::Size> minimumSize(ViewMode mode) noexcept {
    const auto ratio = aspectRatio(mode);
    if (!ratio) return std::nullopt;
    return windowsystem::Size{*ratio * 300, 300};
}

bool isNativelyResizable(ViewMode mode) noexcept { return row(mode).nativelyResizable; }
int windowLevel(ViewMode mode) noexcept { return row(mode).level; }
double cornerRadius(ViewMode mode) noexcept { return row(mode).corner; }
int cameraIndex(ViewMode mode) noexcept { return row(mode).camera; }
// Background hiding and alpha derive from this answer, so a mode that loses its shadow here also
// gets a hidden background and alpha 0.
bool hasShadow(ViewMode mode) noexcept { return mode != ViewMode::transparent && mode != ViewMode::screensaver; }
bool hidesBackground(ViewMode mode) noexcept { return !hasShadow(mode); }
double backgroundAlpha(ViewMode mode) noexcept { return hidesBackground(mode) ? 0.0 : 1.0; }
bool isMovable(ViewMode mode) noexcept { return mode != ViewMode::screensaver; }

bool isSceneKind(ViewMode mode) noexcept { return mode == ViewMode::scene || mode == ViewMode::sceneFullscreen; }
windowsystem::WindowRole windowRole(ViewMode mode) noexcept {
    return isSceneKind(mode) || isPipKind(mode) ? windowsystem::WindowRole::switchable : windowsystem::WindowRole::utility;
}
bool isPipKind(ViewMode mode) noexcept { return mode == ViewMode::sPip || mode == ViewMode::pip; }
// True for sceneFullscreen and holographic. The screensaver is a full-screen kind too, but it is
// an ordinary window given the screen's frame, so it answers false here and true in
// isFullscreenKind().
bool usesNativeFullscreen(ViewMode mode) noexcept {
    return defaultSize(mode).kind == DefaultSize::Kind::nativeFullscreen;
}
bool isFullscreenKind(ViewMode mode) noexcept { return !aspectRatio(mode).has_value(); }
// Also true for scene, which is not full screen itself but may be taken there by the window
// system's own command.
bool isFullscreenCapable(ViewMode mode) noexcept { return row(mode).fullscreenCapable; }

bool sharesHotkey(ViewMode mode, ViewMode other) noexcept {
    return mode == other || (isSceneKind(mode) && isSceneKind(other)) || (isPipKind(mode) && isPipKind(other));
}

const std::array<std::pair<const hotkeys::HotkeyID*, ViewMode>, 4>& viewModeHotkeyAssignments() {
    using hotkeys::HotkeyID;
    static const std::array<std::pair<const HotkeyID*, ViewMode>, 4> assignments{{
        {&HotkeyID::viewModeScene(), ViewMode::scene},
        {&HotkeyID::viewModeTransparent(), ViewMode::transparent},
        {&HotkeyID::viewModePip(), ViewMode::pip},
        {&HotkeyID::viewModeScreensaver(), ViewMode::screensaver},
    }};
    return assignments;
}

// sPip finds the entry assigned to pip, and sceneFullscreen the one assigned to scene. Callers
// must handle the null result.
const hotkeys::HotkeyID* hotkeyID(ViewMode mode) {
    for (const auto& [id, assigned] : viewModeHotkeyAssignments()) {
        if (sharesHotkey(assigned, mode)) return id;
    }
    return nullptr;
}

void applyWindowConstraints(ViewMode mode, windowsystem::ManagedWindow& window) {
    window.setHasShadow(hasShadow(mode));
    // Ratio and minimum are cleared explicitly, otherwise those of the mode before would go on
    // limiting the window.
    if (!isNativelyResizable(mode)) {
        window.setResizable(false);
        window.setContentAspectRatio(std::nullopt);
        window.setContentMinimumSize(std::nullopt);
        return;
    }
    window.setResizable(true);
    // The default size serves as the ratio, 350 x 700 for scene. Every natively resizable mode in
    // the table has Kind::size, so this size is filled in and minimumSize() has a value.
    window.setContentAspectRatio(defaultSize(mode).size);
    window.setContentMinimumSize(minimumSize(mode));
}

}  // namespace lumora::windowmanagement
