/*
 * Sorts the environment into one of two session kinds and keeps the answer for the life of the
 * process. The rule takes its lookup as a parameter, and the cached getter passes it one built on
 * getenv.
 */
#include "WindowSystem/DesktopSession.h"

#include <cstdlib>

#include "FernhollowLogger/Logger.h"

namespace lumora::platform {

DesktopSessionKind desktopSessionKind(const std::function<std::string(const char*)>& environment) {
    // DISPLAY isn't consulted: with both displays set, this is still a Wayland session.
    if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland") {
        return DesktopSessionKind::wayland;
    }
    return DesktopSessionKind::x11;
}

DesktopSessionKind currentDesktopSession() {
    static const DesktopSessionKind kind = [] {
        const auto found = desktopSessionKind([](const char* name) {
            // getenv gives null for an unset name, and a std::string can't be built from null.
            const char* value = std::getenv(name);
            return std::string(value ? value : "");
        });
        static const fernhollowlogger::Logger logger("platform.session");
        logger.info([found] {
            return found == DesktopSessionKind::wayland
                       ? std::string("Wayland session: windows on XWayland, global keys through the desktop portal")
                       : std::string("X11 session");
        });
        return found;
    }();
    return kind;
}

}  // namespace lumora::platform
