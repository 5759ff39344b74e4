#pragma once

// Which kind of desktop session the app runs in, decided once here. On a
// Wayland session the windows stay on XWayland (the X server of $DISPLAY),
// where transparency, shapes and stacking work, but that server sees only
// its own clients: keys pressed and pixels shown over native Wayland windows
// go through the desktop portals instead. A plain X11 session is unchanged.

#include <functional>
#include <string>

namespace lumora::platform {

enum class DesktopSessionKind { x11, wayland };

// From the session's environment: WAYLAND_DISPLAY set (not empty), or
// XDG_SESSION_TYPE "wayland", makes a Wayland session.
DesktopSessionKind desktopSessionKind(const std::function<std::string(const char*)>& environment);

// The process's session, read from its environment on first use and logged then.
DesktopSessionKind currentDesktopSession();
inline bool isWaylandSession() { return currentDesktopSession() == DesktopSessionKind::wayland; }

}  // namespace lumora::platform
