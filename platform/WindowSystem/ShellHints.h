#pragma once

// The one mapping from what a window is to what the desktop's shell is told
// of it: the windows a person switches to (the titled app windows, the
// character in its scene modes) are listed in the taskbar and pager; every
// panel, pill, menu, tooltip and helper window is kept out of both and says
// what it is through _NET_WM_WINDOW_TYPE. The writes go on the caller's
// connection to a window that is not mapped yet, merged with what is already
// there (the toolkit's own states and types stay).

#include <cstdint>
#include <string_view>

struct xcb_connection_t;

namespace lumora::windowsystem {

enum class WindowRole {
    switchable,    // listed: a window a person switches to
    utility,       // panels, pills, the composer, pinned helper windows
    popUpMenu,     // menus
    tooltip,       // tooltips and hints
    notification,  // status toasts and banners
};

struct ShellHints {
    bool listed = true;               // in the taskbar and the pager
    std::string_view windowType;      // the _NET_WM_WINDOW_TYPE atom to lead with; empty: the toolkit's
    bool operator==(const ShellHints&) const = default;
};

// `fullScreen`: a window manager makes only normal windows full screen, so a
// full-screen window of any role says it is one (its listing stays).
ShellHints hintsForRole(WindowRole role, bool fullScreen = false) noexcept;

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to the
// window's _NET_WM_STATE when it is not listed, and puts its type first in
// _NET_WM_WINDOW_TYPE; checked, false when the server refused (a vanished
// window). For a window about to be mapped: the window manager reads both
// when it takes the window on.
bool writeShellHints(xcb_connection_t* connection, std::uint32_t window, const ShellHints& hints);

// Whether a window may be named in another's WM_TRANSIENT_FOR, which must
// name a top-level the window manager manages: never an override-redirect
// window; on XWayland not one led by a utility, menu or tooltip type either,
// which the compositor's window manager may keep out of its shell while it
// names no parent (weston does, and its shell then fails on a normal or
// notification window naming it). `windowType`: the leading
// _NET_WM_WINDOW_TYPE atom's name.
bool takesTransientChildren(std::string_view windowType, bool overrideRedirect, bool xwayland) noexcept;

}  // namespace lumora::windowsystem
