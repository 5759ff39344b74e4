// napguard-idle-client <call>: connects to $DISPLAY, makes one call that
// resets the X idle timer, and prints the screen saver's state as
// the server reports it afterwards on the same connection ("on", "off",
// "disabled"), so the call has been handled by then.

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* stateName(int state) {
    switch (state) {
        case ScreenSaverOn: return "on";
        case ScreenSaverOff: return "off";
        case ScreenSaverDisabled: return "disabled";
        default: return "unknown";
    }
}

int withXlib(const char* call) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    if (std::strcmp(call, "XResetScreenSaver") == 0) {
        XResetScreenSaver(display);
    } else if (std::strcmp(call, "XForceScreenSaver(Reset)") == 0) {
        XForceScreenSaver(display, ScreenSaverReset);
    } else {
        return 64;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) return 3;
    std::printf("%s\n", stateName(info->state));
    XFree(info);
    XCloseDisplay(display);
    return 0;
}

int withXcb(const char* call) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) return 2;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (std::strcmp(call, "xcb_force_screen_saver(Reset)") == 0) {
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    } else {
        return 64;
    }
    auto* reply = xcb_screensaver_query_info_reply(
        connection, xcb_screensaver_query_info(connection, screens.data->root), nullptr);
    if (reply == nullptr) return 3;
    std::printf("%s\n", stateName(reply->state));
    std::free(reply);
    xcb_disconnect(connection);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    return std::strncmp(argv[1], "xcb_", 4) == 0 ? withXcb(argv[1]) : withXlib(argv[1]);
}
