#include "tests/peers/xserver/WindowManagerPeer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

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
    // It announces itself before it has finished starting: windows mapped in
    // that moment are never shown. Nothing on the server says when it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
