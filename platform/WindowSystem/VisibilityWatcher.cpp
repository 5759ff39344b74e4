/*
 * Tracks how far watched windows are covered, over an xcb connection that belongs to the watcher
 * alone. open() makes the connection, watch() and unwatch() set the event mask through
 * selectEvents(), and dispatch() drains the queue into the callback. Nothing here waits for
 * events, so the owner must call dispatch() when the descriptor becomes readable.
 */
#include "WindowSystem/VisibilityWatcher.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace lumora::windowsystem {

std::unique_ptr<VisibilityWatcher> VisibilityWatcher::open(const std::string& displayName) {
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<VisibilityWatcher>(new VisibilityWatcher(connection));
}

VisibilityWatcher::~VisibilityWatcher() { xcb_disconnect(connection_); }

bool VisibilityWatcher::selectEvents(WindowId window, std::uint32_t mask) {
    const std::uint32_t values[] = {mask};
    // The mask replaces the one this connection had on the window; masks of other clients stay as
    // they are. The checked form waits for the server, so a bad window is reported here and not as
    // an event in dispatch().
    const xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, values);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    const bool ok = error == nullptr && xcb_connection_has_error(connection_) == 0;
    std::free(error);
    return ok;
}

bool VisibilityWatcher::watch(WindowId window) { return selectEvents(window, XCB_EVENT_MASK_VISIBILITY_CHANGE); }

void VisibilityWatcher::unwatch(WindowId window) { selectEvents(window, XCB_EVENT_MASK_NO_EVENT); }

int VisibilityWatcher::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

bool VisibilityWatcher::isConnected() const { return xcb_connection_has_error(connection_) == 0; }

void VisibilityWatcher::dispatch(const std::function<void(WindowId, WindowVisibility)>& onChange) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client; masking it lets 0x8F count as 0x0F, a
        // visibility event.
        if ((event->response_type & 0x7F) == XCB_VISIBILITY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            WindowVisibility visibility = WindowVisibility::unobscured;
            if (notify->state == XCB_VISIBILITY_PARTIALLY_OBSCURED) visibility = WindowVisibility::partlyObscured;
            if (notify->state == XCB_VISIBILITY_FULLY_OBSCURED) visibility = WindowVisibility::fullyObscured;
            if (onChange) onChange(notify->window, visibility);
        }
        // xcb hands over ownership of each polled event, so kinds skipped above are freed too.
        std::free(event);
    }
}

}  // namespace lumora::windowsystem
