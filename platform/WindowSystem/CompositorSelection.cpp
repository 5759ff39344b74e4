/*
 * Tells whether a compositing manager owns the selection of the window's X screen, and follows
 * changes. The constructor finds the screen, subscribes through XFixes and reads the current
 * owner. It reads no events itself: the caller passes the connection's events to follow(), which
 * returns a value only when the state differs from the last one known.
 */
#include "WindowSystem/CompositorSelection.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace lumora::windowsystem {

CompositorSelection::CompositorSelection(xcb_connection_t* connection, std::uint32_t window, On on) : window_(window) {
    if (!connection || !window) return;
    // The window's screen names the selection.
    int screenNumber = 0;
    if (auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        int index = 0;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++index) {
            // A window on the second screen has index 1, hence "_NET_WM_CM_S1". Without a geometry
            // reply the number stays 0.
            if (it.data->root == geometry->root) screenNumber = index;
        }
        if (on == On::root) window_ = geometry->root;
        std::free(geometry);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    // The 0 has the atom created if missing, so a compositor started later can be followed.
    if (auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr)) {
        selection_ = atom->atom;
        std::free(atom);
    }
    if (!selection_) return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes requires a version request before its other requests; the reply itself isn't
        // needed.
        std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
        xfixesEvent_ = xfixes->first_event;
        xcb_xfixes_select_selection_input(connection, window_, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    // Read after selecting: a change in between is reported, not missed.
    auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection_), nullptr);
    running_ = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
}

std::optional<bool> CompositorSelection::follow(const xcb_generic_event_t* event) {
    // The mask removes the bit that marks events sent by other clients.
    if (!xfixesEvent_ || !event || (event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        return std::nullopt;
    }
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_ || notify->window != window_) return std::nullopt;
    const bool running = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE;
    // One compositor replacing another changes the owner but not the state, so nothing is
    // reported.
    if (running == running_) return std::nullopt;
    running_ = running;
    return running;
}

}  // namespace lumora::windowsystem
