#include "plugins/screentap/WindowFocus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ProcessIdentity/ProcessIdentity.h"
#include "plugins/screentap/CaptureSupport.h"
#include "plugins/screentap/Text.h"

namespace screentap {
namespace windowfocus {
namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> reply(T* raw) {
    return {raw, &std::free};
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
}

std::optional<xcb_window_t> activeWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t netActive) {
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, root, netActive, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

// WM_CLASS is "instance\0class\0"; the class names the application.
std::string windowClass(xcb_connection_t* c, xcb_window_t window) {
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!r || r->format != 8) return {};
    const auto* value = static_cast<const char*>(xcb_get_property_value(r.get()));
    return classFromWmClass(std::string_view(value, static_cast<size_t>(xcb_get_property_value_length(r.get()))));
}

std::optional<int> windowPid(xcb_connection_t* c, xcb_window_t window) {
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res == nullptr || !res->present) return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply(xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid < 0x7fffffff) return static_cast<int>(pid);
    }
    return std::nullopt;
}

struct Connection {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> handle{nullptr, &xcb_disconnect};
    xcb_window_t root = XCB_WINDOW_NONE;

    bool open() {
        int screenNumber = 0;
        handle.reset(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(handle.get()) != 0) return false;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(handle.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return false;
        root = screens.data->root;
        return true;
    }
};

}  // namespace
}  // namespace windowfocus

std::optional<ForegroundApplication> frontmostApplication(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t netActive = windowfocus::atom(c, "_NET_ACTIVE_WINDOW");
    if (netActive == XCB_ATOM_NONE) return std::nullopt;
    const auto window = windowfocus::activeWindow(c, root, netActive);
    if (!window) return std::nullopt;
    return applicationOf(c, *window);
}

ForegroundApplication applicationOf(xcb_connection_t* c, xcb_window_t window) {
    ForegroundApplication application;
    application.name = windowfocus::windowClass(c, window);
    if (const auto pid = windowfocus::windowPid(c, window)) application.bundleId = lumora::platform::bundleIdForRunningPid(*pid);
    return application;
}

std::optional<ForegroundApplication> frontmostApplication() {
    windowfocus::Connection connection;
    if (!connection.open()) return std::nullopt;
    return frontmostApplication(connection.handle.get(), connection.root);
}

void fill(ForegroundWindowInfo& info, const ForegroundApplication& application) {
    std::memset(&info, 0, sizeof info);
    const std::u16string name = toUtf16(application.name);
    copyTerminated(name, info.name, std::size(info.name));
    copyTerminated(application.bundleId ? toUtf16(*application.bundleId) : name, info.bundleId,
                   std::size(info.bundleId));
}

WindowFocusMonitor::~WindowFocusMonitor() { stop(); }

void WindowFocusMonitor::start() {
    if (thread_.joinable() && alive_.load()) return;
    join();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;
    enabled = true;
    alive_ = true;
    thread_ = std::thread([this, fd = wakeFd_] {
        run(fd);
        enabled = false;
        alive_ = false;
    });
    debugLog("Window focus monitoring started");
}

void WindowFocusMonitor::join() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

void WindowFocusMonitor::stop() {
    join();
    enabled = false;
}

void WindowFocusMonitor::run(int wakeFd) {
    windowfocus::Connection connection;
    if (!connection.open()) {
        debugLog("Window focus monitoring: cannot connect to the X server");
        return;
    }
    xcb_connection_t* c = connection.handle.get();
    const xcb_atom_t netActive = windowfocus::atom(c, "_NET_ACTIVE_WINDOW");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, connection.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A notice can be read after the property has moved on, and window managers rewrite the same
    // value: only a different active window is an activation.
    std::optional<xcb_window_t> lastActive;
    for (;;) {
        bool changed = false;
        while (auto* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == netActive) {
                changed = true;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) {
            debugLog("Window focus monitoring: the X connection was lost");
            return;
        }
        if (changed) {
            const WindowFocusCallback deliver = callback.load();
            const auto active = windowfocus::activeWindow(c, connection.root, netActive);
            const xcb_window_t window = active.value_or(XCB_WINDOW_NONE);
            if (window != lastActive) {
                lastActive = window;
                if (enabled.load() && deliver != nullptr && active) {
                    ForegroundWindowInfo info;
                    fill(info, applicationOf(c, window));
                    deliverFocus(deliver, info);
                }
            }
        }
        // The replies read on the way can have brought notices into xcb's queue, which the
        // socket no longer shows to poll: after a read, only look for a stop, then drain again.
        if (::poll(fds, 2, changed ? 0 : -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
    }
}

}  // namespace screentap
