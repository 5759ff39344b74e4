// libNapGuard: preloaded into the renderer, it keeps the renderer from
// holding the X idle timer off, so that the screen saver and idle sleep still
// come while the character runs. Calls that reset or suspend the timer are
// swallowed; every other use of the same calls goes on to the real library.
// Only libc is linked: the real functions are found with dlsym(RTLD_NEXT)
// (the default scope would find these very functions), once each.

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>
#include <pthread.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#define NAPGUARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One real function, looked up on first need under a one-time guard.
template <typename Function>
struct Original {
    const char* name;
    pthread_once_t once = PTHREAD_ONCE_INIT;
    Function function = nullptr;
};

#define NAPGUARD_ORIGINAL(symbol)                                                    \
    Original<decltype(&::symbol)> original_##symbol{#symbol};                        \
    decltype(&::symbol) real_##symbol() {                                            \
        pthread_once(&original_##symbol.once, [] {                                   \
            original_##symbol.function =                                             \
                reinterpret_cast<decltype(&::symbol)>(dlsym(RTLD_NEXT, #symbol));    \
        });                                                                          \
        return original_##symbol.function;                                           \
    }

NAPGUARD_ORIGINAL(XForceScreenSaver)
NAPGUARD_ORIGINAL(XScreenSaverSuspend)
NAPGUARD_ORIGINAL(xcb_force_screen_saver)
NAPGUARD_ORIGINAL(xcb_force_screen_saver_checked)
NAPGUARD_ORIGINAL(xcb_screensaver_suspend)
NAPGUARD_ORIGINAL(xcb_screensaver_suspend_checked)
NAPGUARD_ORIGINAL(xcb_no_operation)

// A swallowed xcb request still spends a sequence number, so the caller's
// cookie names a real request: a NoOperation.
xcb_void_cookie_t swallowed(xcb_connection_t* connection) {
    if (auto* noOperation = real_xcb_no_operation()) return noOperation(connection);
    return xcb_void_cookie_t{0};
}

}  // namespace

NAPGUARD_EXPORT int XResetScreenSaver(Display*) { return 1; }

NAPGUARD_EXPORT int XForceScreenSaver(Display* display, int mode) {
    if (mode == ScreenSaverReset) return 1;
    auto* real = real_XForceScreenSaver();
    return real != nullptr ? real(display, mode) : 1;
}

NAPGUARD_EXPORT void XScreenSaverSuspend(Display* display, Bool suspend) {
    if (suspend) return;
    if (auto* real = real_XScreenSaverSuspend()) real(display, suspend);
}

NAPGUARD_EXPORT xcb_void_cookie_t xcb_force_screen_saver(xcb_connection_t* connection, uint8_t mode) {
    if (mode == XCB_SCREEN_SAVER_RESET) return swallowed(connection);
    auto* real = real_xcb_force_screen_saver();
    return real != nullptr ? real(connection, mode) : xcb_void_cookie_t{0};
}

NAPGUARD_EXPORT xcb_void_cookie_t xcb_force_screen_saver_checked(xcb_connection_t* connection, uint8_t mode) {
    if (mode == XCB_SCREEN_SAVER_RESET) return swallowed(connection);
    auto* real = real_xcb_force_screen_saver_checked();
    return real != nullptr ? real(connection, mode) : xcb_void_cookie_t{0};
}

NAPGUARD_EXPORT xcb_void_cookie_t xcb_screensaver_suspend(xcb_connection_t* connection, uint32_t suspend) {
    if (suspend != 0) return swallowed(connection);
    auto* real = real_xcb_screensaver_suspend();
    return real != nullptr ? real(connection, suspend) : xcb_void_cookie_t{0};
}

NAPGUARD_EXPORT xcb_void_cookie_t xcb_screensaver_suspend_checked(xcb_connection_t* connection, uint32_t suspend) {
    if (suspend != 0) return swallowed(connection);
    auto* real = real_xcb_screensaver_suspend_checked();
    return real != nullptr ? real(connection, suspend) : xcb_void_cookie_t{0};
}
