#pragma once
// Shared by the screentap tests on X: the binary's Xvfb (1920 x 1080 x 24)
// made $DISPLAY, and a connection of the test's own to draw, set properties
// and ask the server what its other clients did.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/peers/xserver/XvfbServer.h"

namespace screentap::testing {

class XSession {
public:
    static XSession& shared() {
        static XSession session(lumora::peers::XvfbServer::shared(1920, 1080).display());
        ::setenv("DISPLAY", session.display_.c_str(), 1);
        return session;
    }

    explicit XSession(std::string display) : display_(std::move(display)) {
        int screenNumber = 0;
        connection = xcb_connect(display_.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection) != 0) throw std::runtime_error("cannot connect to " + display_);
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        screen = screens.data;
        root = screen->root;
    }
    ~XSession() { xcb_disconnect(connection); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return display_; }

    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }

    // Waits for the server to have handled every request sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    // Whether some client (never this one) listens for the root's property changes.
    bool someoneWatchesRootProperties() const {
        auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        const bool watched = reply && (reply->all_event_masks & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0;
        std::free(reply);
        return watched;
    }

    // A picture (BGRA, the screen's size) on the root window, in strips that
    // fit any request size.
    void paintRoot(const std::vector<uint8_t>& bgra) const {
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, root, 0, nullptr);
        for (int y = 0; y < h; y += 60) {
            const int rows = std::min(60, h - y);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, screen->root_depth,
                          static_cast<uint32_t>(w * rows * 4), &bgra[static_cast<size_t>(y) * w * 4]);
        }
        xcb_free_gc(connection, gc);
        sync();
    }

    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

private:
    std::string display_;
};

}  // namespace screentap::testing
