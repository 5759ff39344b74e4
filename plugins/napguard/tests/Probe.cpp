// napguard-probe: makes each interposed call once and prints, per call,
// "<call> <result> <reached the library> <argument the library saw>".

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdio>

extern "C" int standInReached;
extern "C" unsigned standInLastArgument;

namespace {

void report(const char* call, long result) {
    std::printf("%s %ld %d %u\n", call, result, standInReached, standInLastArgument);
    standInReached = 0;
    standInLastArgument = 999;
}

}  // namespace

int main() {
    // Never dereferenced: neither the shim nor the stand-in touch them.
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    standInLastArgument = 999;
    report("XResetScreenSaver", XResetScreenSaver(display));
    report("XForceScreenSaver(Reset)", XForceScreenSaver(display, ScreenSaverReset));
    report("XForceScreenSaver(Active)", XForceScreenSaver(display, ScreenSaverActive));
    XScreenSaverSuspend(display, True);
    report("XScreenSaverSuspend(True)", 0);
    XScreenSaverSuspend(display, False);
    report("XScreenSaverSuspend(False)", 0);
    report("xcb_force_screen_saver(Reset)", xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET).sequence);
    report("xcb_force_screen_saver(Active)", xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_ACTIVE).sequence);
    report("xcb_force_screen_saver_checked(Reset)",
           xcb_force_screen_saver_checked(connection, XCB_SCREEN_SAVER_RESET).sequence);
    report("xcb_force_screen_saver_checked(Active)",
           xcb_force_screen_saver_checked(connection, XCB_SCREEN_SAVER_ACTIVE).sequence);
    report("xcb_screensaver_suspend(1)", xcb_screensaver_suspend(connection, 1).sequence);
    report("xcb_screensaver_suspend(0)", xcb_screensaver_suspend(connection, 0).sequence);
    report("xcb_screensaver_suspend_checked(1)", xcb_screensaver_suspend_checked(connection, 1).sequence);
    report("xcb_screensaver_suspend_checked(0)", xcb_screensaver_suspend_checked(connection, 0).sequence);
    return 0;
}
