// Stands in for libX11, libXss and libxcb in the headless test: each call
// that reaches it is counted and answers a value the probe recognises.

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

extern "C" {

int standInReached = 0;
unsigned standInLastArgument = 0;

int XResetScreenSaver(Display*) {
    ++standInReached;
    return 7;
}
int XForceScreenSaver(Display*, int mode) {
    ++standInReached;
    standInLastArgument = static_cast<unsigned>(mode);
    return 7;
}
void XScreenSaverSuspend(Display*, Bool suspend) {
    ++standInReached;
    standInLastArgument = static_cast<unsigned>(suspend);
}
xcb_void_cookie_t xcb_force_screen_saver(xcb_connection_t*, uint8_t mode) {
    ++standInReached;
    standInLastArgument = mode;
    return xcb_void_cookie_t{100};
}
xcb_void_cookie_t xcb_force_screen_saver_checked(xcb_connection_t*, uint8_t mode) {
    ++standInReached;
    standInLastArgument = mode;
    return xcb_void_cookie_t{101};
}
xcb_void_cookie_t xcb_screensaver_suspend(xcb_connection_t*, uint32_t suspend) {
    ++standInReached;
    standInLastArgument = suspend;
    return xcb_void_cookie_t{102};
}
xcb_void_cookie_t xcb_screensaver_suspend_checked(xcb_connection_t*, uint32_t suspend) {
    ++standInReached;
    standInLastArgument = suspend;
    return xcb_void_cookie_t{103};
}
// Not interposed: the shim sends it in place of a swallowed request.
xcb_void_cookie_t xcb_no_operation(xcb_connection_t*) {
    return xcb_void_cookie_t{55};
}
}
