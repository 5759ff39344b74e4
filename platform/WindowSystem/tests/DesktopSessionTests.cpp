/*
 * Checks how the session kind is chosen from environment variables. Each row pairs a made-up
 * environment with the kind it must give, and the function under test reads it through a lookup
 * callback, so no real variable has to be set.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "WindowSystem/DesktopSession.h"

namespace lumora::platform {
namespace {

TEST(DesktopSessionTest, AWaylandDisplayOrAWaylandSessionTypeMakesAWaylandSession) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        Environment environment;
        DesktopSessionKind expected;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, DesktopSessionKind::x11},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, DesktopSessionKind::x11},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}}, DesktopSessionKind::x11},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "tty"}}, DesktopSessionKind::x11},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DesktopSessionKind::wayland},
        {{{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, DesktopSessionKind::wayland},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "x11"}}, DesktopSessionKind::wayland},
    };
    for (const auto& c : cases) {
        // A name absent from the map reads as an empty string, just like the row that sets
        // WAYLAND_DISPLAY to nothing, so unset and empty are one case here.
        const auto kind = desktopSessionKind([&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? std::string() : it->second;
        });
        EXPECT_EQ(kind, c.expected) << testing::PrintToString(c.environment);
    }
}

}  // namespace
}  // namespace lumora::platform
