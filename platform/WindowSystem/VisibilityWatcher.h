#pragma once

// Whether windows are covered: on an xcb connection of its own, selects
// visibility-change events on the windows it watches and reports each change
// (unobscured, partly or fully obscured). Under a compositing window manager
// the server reports nothing (windows are redirected), so callers treat "no
// report" as visible. One thread at a time; the owner polls the descriptor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace lumora::windowsystem {

using WindowId = std::uint32_t;

enum class WindowVisibility { unobscured, partlyObscured, fullyObscured };

class VisibilityWatcher {
public:
    // Connects to `displayName` (empty: $DISPLAY); none when that fails.
    static std::unique_ptr<VisibilityWatcher> open(const std::string& displayName = {});
    ~VisibilityWatcher();
    VisibilityWatcher(const VisibilityWatcher&) = delete;
    VisibilityWatcher& operator=(const VisibilityWatcher&) = delete;

    // False when the server refused (the window is gone, say).
    bool watch(WindowId window);
    void unwatch(WindowId window);

    // Readable when events wait; then call dispatch.
    int fileDescriptor() const;
    // Hands every waiting visibility change to `onChange`, in order.
    void dispatch(const std::function<void(WindowId, WindowVisibility)>& onChange);
    bool isConnected() const;

private:
    explicit VisibilityWatcher(xcb_connection_t* connection) : connection_(connection) {}
    bool selectEvents(WindowId window, std::uint32_t mask);
    xcb_connection_t* connection_;
};

}  // namespace lumora::windowsystem
