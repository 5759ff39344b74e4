#pragma once
// Which application is in front on X11: the window the window manager names
// in _NET_ACTIVE_WINDOW, its WM_CLASS class as the name, and as bundle id the
// executable of the client that made it (its pid from the X-Resource
// extension). Window titles are never read.

#include <xcb/xcb.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "plugins/screentap/ScreenCaptureTypes.h"

namespace screentap {

struct ForegroundApplication {
    std::string name;                     // empty when the window has no class
    std::optional<std::string> bundleId;  // none when its process is unknown
};

// The front application on `connection`, or none when no window is active.
std::optional<ForegroundApplication> frontmostApplication(xcb_connection_t* connection, xcb_window_t root);
// The application that owns `window`.
ForegroundApplication applicationOf(xcb_connection_t* connection, xcb_window_t window);
// On its own connection to $DISPLAY.
std::optional<ForegroundApplication> frontmostApplication();

// The record as the renderer reads it: zeroed, names cut at 255 and 259
// units, the name standing in for a missing bundle id.
void fill(ForegroundWindowInfo& info, const ForegroundApplication& application);

// Reports every change of the active window, on a thread of its own.
class WindowFocusMonitor {
public:
    WindowFocusMonitor() = default;
    ~WindowFocusMonitor();
    WindowFocusMonitor(const WindowFocusMonitor&) = delete;
    WindowFocusMonitor& operator=(const WindowFocusMonitor&) = delete;

    std::atomic<bool> enabled{false};
    std::atomic<WindowFocusCallback> callback{nullptr};

    // Once: a second start while running does nothing. A monitor that lost
    // (or never had) its X connection has ended: `enabled` is cleared and a
    // new start tries again.
    void start();
    // Ends the thread and waits for it.
    void stop();

private:
    void run(int wakeFd);
    void join();
    std::thread thread_;
    std::atomic<bool> alive_{false};
    int wakeFd_ = -1;
};

}  // namespace screentap
