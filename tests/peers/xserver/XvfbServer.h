#pragma once

// A private X server for tests: Xvfb on a display number it picks itself
// (-displayfd), with one screen of the given geometry, started by the test
// binary and ended with it. Nothing listens on TCP.

#include <memory>
#include <string>
#include <sys/types.h>

namespace lumora::peers {

class XvfbServer {
public:
    // Starts a server and waits until it accepts clients; throws
    // std::runtime_error when Xvfb is missing or does not come up.
    static std::unique_ptr<XvfbServer> start(int width = 1280, int height = 800, int depth = 24);
    // One server for the whole test binary, started on first use.
    static XvfbServer& shared(int width = 1280, int height = 800);

    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const noexcept { return display_; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    // Whether `window` exists on this server (an X11 window id).
    bool windowExists(unsigned long window) const;

    // The screen saver starts after `seconds` without input (0: never); the
    // setting outlives the connection that made it.
    void setScreenSaverTimeout(int seconds) const;
    // "on", "off" or "disabled", as the server reports it; "" without an answer.
    std::string screenSaverState() const;
    // Waits (bounded, 20 s) until the screen saver has started.
    bool waitForScreenSaver() const;

private:
    XvfbServer(pid_t pid, std::string display, int width, int height);
    pid_t pid_;
    std::string display_;
    int width_;
    int height_;
};

}  // namespace lumora::peers
