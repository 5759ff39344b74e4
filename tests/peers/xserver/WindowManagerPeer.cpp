#include "tests/peers/xserver/WindowManagerPeer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace lumora::peers {

namespace windowmanagerpeer {

// Whether a window manager has announced itself on the root (EWMH's check window).
bool isManaged(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    bool managed = false;
    if (atom) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // The property outlives a manager that ended; its check window does not.
        if (reply && xcb_get_property_value_length(reply) == 4) {
            const auto check = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
            auto* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, check), nullptr);
            managed = attributes != nullptr;
            std::free(attributes);
        }
        std::free(reply);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return managed;
}

// The atom of `name` (0 when the server does not answer).
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Whether `window` is in the root's _NET_CLIENT_LIST.
bool isClient(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i) found = ids[i] == window;
    }
    std::free(reply);
    return found;
}

// The window manager announces itself before its event loop runs, and a
// window mapped in that moment is never managed: it is ready once a window
// mapped now is taken on (listed as its client). A probe window is mapped
// (again, when one map went unanswered) until it is, then destroyed and
// waited out of the list. False when that does not happen before `deadline`.
bool managesNewWindows(const std::string& display, std::chrono::steady_clock::time_point deadline) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clientList = atomNamed(connection, "_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const auto sync = [&] { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); };
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        xcb_map_window(connection, probe);
        sync();
        const auto answer = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        while (!(managed = isClient(connection, screen->root, clientList, probe)) && std::chrono::steady_clock::now() < answer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!managed) {
            xcb_unmap_window(connection, probe);
            sync();
        }
    }
    xcb_destroy_window(connection, probe);
    sync();
    while (managed && isClient(connection, screen->root, clientList, probe) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xcb_disconnect(connection);
    return managed;
}

}  // namespace windowmanagerpeer

WindowManagerPeer::WindowManagerPeer(const std::string& display) : display_(display) {
    const std::string config = LUMORA_OPENBOX_CONFIG;
    std::vector<std::string> environment;
    for (char** each = environ; *each; ++each)
        if (std::strncmp(*each, "DISPLAY=", 8) != 0) environment.emplace_back(*each);
    environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& each : environment) envp.push_back(each.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"openbox", "--sm-disable", "--config-file", config};
    std::vector<char*> argv;
    for (auto& each : args) argv.push_back(each.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start openbox");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!windowmanagerpeer::isManaged(display_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("openbox did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!windowmanagerpeer::managesNewWindows(display_, std::chrono::steady_clock::now() + std::chrono::seconds(20))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("openbox does not take on new windows");
    }
}

WindowManagerPeer::~WindowManagerPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Its check window goes with it; wait so the next test sees no manager.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (windowmanagerpeer::isManaged(display_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace lumora::peers
