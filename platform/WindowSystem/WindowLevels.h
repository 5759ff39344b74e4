#pragma once

// The one mapping from window levels and collection behaviour to X11
// stacking. Every panel, overlay and window of the application takes its
// hints from here and adds no mapping of its own. No Qt, no X11 calls: the
// window layer turns each answer into EWMH states and Qt window flags.

#include <cstdint>
#include <span>
#include <vector>

namespace lumora::windowsystem {

// The levels the application uses.
namespace windowlevel {
inline constexpr int normal = 0;            // the titled app windows
inline constexpr int floating = 3;          // the character window's modes
inline constexpr int screensaverMode = 23;  // the character window covering its monitor
inline constexpr int panel = 24;            // composer and camera panels
inline constexpr int status = 25;           // the side-menu panel
inline constexpr int popUpMenu = 101;       // menus, tooltips, file panel
inline constexpr int screenSaver = 1000;    // capture and intro-video overlays
}  // namespace windowlevel

// Collection behaviour bits the application sets.
namespace collectionbehavior {
inline constexpr std::uint32_t canJoinAllSpaces = 1;
inline constexpr std::uint32_t fullScreenAuxiliary = 256;
}  // namespace collectionbehavior

enum class X11Stacking {
    managedNormal,     // an ordinary managed window
    managedAbove,      // managed, _NET_WM_STATE_ABOVE
    overrideRedirect,  // unmanaged, above every managed window
};

struct LevelHints {
    X11Stacking stacking = X11Stacking::managedNormal;
    // Ask _NET_WM_STATE_FULLSCREEN too, so the window manager lets the window
    // cover its panels. This is not native full screen for the view modes.
    bool coversPanels = false;
    // Qt::WindowTransparentForInput.
    bool transparentForInput = false;
    bool operator==(const LevelHints&) const = default;
};

// `takesInput`: the window takes keys or clicks. Levels between the named
// ones behave like the named level below them; below 0 like 0.
LevelHints hintsForLevel(int level, bool takesInput) noexcept;

struct CollectionHints {
    bool sticky = false;                  // _NET_WM_STATE_STICKY
    std::uint32_t desktop = 0;            // _NET_WM_DESKTOP; meaningful only when sticky
    bool keptAboveFullScreen = false;     // restacked above a full-screen character window
    bool operator==(const CollectionHints&) const = default;
};

inline constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

CollectionHints hintsForCollection(std::uint32_t behavior) noexcept;

// One of our windows as the restack sees it.
struct StackedWindow {
    std::uint32_t id = 0;
    int level = 0;
    bool keptAboveFullScreen = false;
    bool operator==(const StackedWindow&) const = default;
};

// Our windows from bottom to top after a change: lower levels below higher
// ones, windows kept above a full screen one above every window up to the
// screensaver-mode level, and windows of one level in the order given.
std::vector<std::uint32_t> restackOrder(std::span<const StackedWindow> windows);

}  // namespace lumora::windowsystem
