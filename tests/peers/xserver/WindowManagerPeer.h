#pragma once

// A real window manager on a test X server: openbox with a configuration of
// our own (one desktop, no decorations' margins, no dock), started on
// request and stopped with this object. Levels, sticky, full screen and the
// work area are then the window manager's answers.

#include <string>
#include <sys/types.h>

namespace lumora::peers {

class WindowManagerPeer {
public:
    // Starts openbox on `display` and waits (bounded) until it manages the
    // screen and takes on a window mapped now; throws std::runtime_error when
    // it is missing or does not come up.
    explicit WindowManagerPeer(const std::string& display);
    ~WindowManagerPeer();
    WindowManagerPeer(const WindowManagerPeer&) = delete;
    WindowManagerPeer& operator=(const WindowManagerPeer&) = delete;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace lumora::peers
