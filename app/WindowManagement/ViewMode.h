#pragma once

// The seven ways the character window shows the character, with every
// per-mode constant the window layer needs: sizes, level, shadow, corner
// radius, background, the renderer's camera preset, the analytics value,
// full-screen behaviour and the hotkey that selects the mode.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "Core/Analytics/ViewModeAnalytics.h"
#include "WindowSystem/ScreenGeometry.h"
#include "WindowSystem/ShellHints.h"

namespace lumora::hotkeys {
struct HotkeyID;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::windowmanagement {

// Declaration order is the order of allViewModes().
enum class ViewMode { scene, sceneFullscreen, transparent, sPip, pip, screensaver, holographic };

// How large a mode's window is by default.
struct DefaultSize {
    enum class Kind { size, windowedFullscreen, nativeFullscreen };
    Kind kind = Kind::size;
    windowsystem::Size size;  // only for Kind::size

    static DefaultSize of(double width, double height) { return {Kind::size, {width, height}}; }
    static DefaultSize windowedFullscreen() { return {Kind::windowedFullscreen, {}}; }
    static DefaultSize nativeFullscreen() { return {Kind::nativeFullscreen, {}}; }
    bool operator==(const DefaultSize& other) const noexcept {
        return kind == other.kind && (kind != Kind::size || size == other.size);
    }
};

std::span<const ViewMode> allViewModes() noexcept;
// Every mode but sceneFullscreen and sPip, in declaration order.
std::span<const ViewMode> selectableViewModes() noexcept;

std::string_view rawValue(ViewMode mode) noexcept;
// Case-sensitive; none for anything but the seven raw values.
std::optional<ViewMode> viewModeNamed(std::string_view rawValue) noexcept;

std::string_view sideMenuTitleKey(ViewMode mode) noexcept;
core::AnalyticsViewMode analyticsMode(ViewMode mode) noexcept;

DefaultSize defaultSize(ViewMode mode) noexcept;
// Default width over default height; none for the full-screen kinds.
std::optional<double> aspectRatio(ViewMode mode) noexcept;
// (aspect ratio x 300, 300); none for the full-screen kinds.
std::optional<windowsystem::Size> minimumSize(ViewMode mode) noexcept;
bool isNativelyResizable(ViewMode mode) noexcept;
int windowLevel(ViewMode mode) noexcept;
double cornerRadius(ViewMode mode) noexcept;
int cameraIndex(ViewMode mode) noexcept;
bool hasShadow(ViewMode mode) noexcept;
bool hidesBackground(ViewMode mode) noexcept;
// 0 when the background is hidden, else 1.
double backgroundAlpha(ViewMode mode) noexcept;
bool isMovable(ViewMode mode) noexcept;

bool isSceneKind(ViewMode mode) noexcept;
// What the shell is told of the character window in `mode`: a window a
// person switches to (taskbar, Alt+Tab) in the scene and portrait modes, a
// utility floating over the desktop in the others.
windowsystem::WindowRole windowRole(ViewMode mode) noexcept;
bool isPipKind(ViewMode mode) noexcept;
bool usesNativeFullscreen(ViewMode mode) noexcept;
bool isFullscreenKind(ViewMode mode) noexcept;
bool isFullscreenCapable(ViewMode mode) noexcept;

// Equal modes, two scene kinds or two pip kinds.
bool sharesHotkey(ViewMode mode, ViewMode other) noexcept;

// The four hotkeys that select a mode, in order: scene, transparent, pip,
// screensaver.
const std::array<std::pair<const hotkeys::HotkeyID*, ViewMode>, 4>& viewModeHotkeyAssignments();
// The first assignment whose mode shares a hotkey with `mode`; none for
// holographic.
const hotkeys::HotkeyID* hotkeyID(ViewMode mode);

// Shadow, resizability, content aspect ratio and minimum content size.
void applyWindowConstraints(ViewMode mode, windowsystem::ManagedWindow& window);

}  // namespace lumora::windowmanagement
