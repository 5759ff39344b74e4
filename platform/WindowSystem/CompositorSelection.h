#pragma once

// Whether a compositing manager runs on a window's screen: whether a client
// owns the screen's _NET_WM_CM_S<screen> selection. One may start or stop
// later: the selection's XFixes selection-notify events are asked for on the
// window, on the caller's connection, and the caller hands its events to
// `follow`. Nothing is polled. One thread: the connection's.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace lumora::windowsystem {

class CompositorSelection {
public:
    // Where the events are selected: on `window` itself, or on its screen's
    // root (for a window its toolkit may build anew).
    enum class On { window, root };
    // On `connection` (not owned), for the screen of `window`; the owner is
    // read once here.
    CompositorSelection(xcb_connection_t* connection, std::uint32_t window, On on = On::window);

    bool running() const noexcept { return running_; }
    // False when the server has no XFixes: a later start or stop goes unseen.
    bool watched() const noexcept { return xfixesEvent_ != 0; }
    // The new state when `event` tells that the selection changed hands so
    // that a compositing manager started or stopped; none for any other event.
    std::optional<bool> follow(const xcb_generic_event_t* event);

private:
    std::uint32_t window_;
    std::uint32_t selection_ = 0;
    std::uint8_t xfixesEvent_ = 0;
    bool running_ = false;
};

}  // namespace lumora::windowsystem
