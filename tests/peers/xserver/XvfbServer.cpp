/*
 * Spawns an Xvfb process, reads its display number from a pipe, and ends and reaps the process
 * when the object is destroyed. An object exists only once the server has reported its number,
 * because start constructs it last. The methods that talk to the server share no connection: each
 * opens the display by name and closes it before returning, so what lasts between calls lives in
 * the server.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

extern char** environ;

namespace lumora::peers {

namespace {

// Xlib's default handler ends the process on a protocol error; with this one the failed call
// returns to its caller.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XvfbServer::XvfbServer(pid_t pid, std::string display, int width, int height)
    : pid_(pid), display_(std::move(display)), width_(width), height_(height) {}

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, int depth) {
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the server; the copy made on descriptor 3 does not
    // inherit the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display number comes back on descriptor 3 of the server.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
    // -noreset matters because clients come and go: without it the server starts over when the
    // last one disconnects, and a screen saver timeout set earlier is lost.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                          std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                                          "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (result != 0) {
        ::close(pipe[0]);
        throw std::runtime_error("Xvfb: cannot start (" + std::to_string(result) + ")");
    }
    std::string number;
    pollfd wait{pipe[0], POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
        if (::poll(&wait, 1, 20'000) <= 0) break;
        char c;
        // A server that exits early closes the last write end, so read returns 0 and the wait ends
        // before the timeout.
        if (::read(pipe[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(pipe[0]);
    if (number.empty() || number.back() != '\n') {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb: no display number");
    }
    // An answer of "99" and a newline becomes display ":99".
    number.pop_back();
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number, width, height));
}

XvfbServer& XvfbServer::shared(int width, int height) {
    // Later calls get the first call's server, whatever size they ask for.
    static const std::unique_ptr<XvfbServer> server = start(width, height);
    return *server;
}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool XvfbServer::windowExists(unsigned long window) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    auto previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes;
    // This waits for the server's reply, so the error for an unknown window arrives while
    // ignoreErrors is still installed.
    const bool exists = XGetWindowAttributes(display, window, &attributes) != 0;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return exists;
}

void XvfbServer::setScreenSaverTimeout(int seconds) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) throw std::runtime_error("Xvfb: cannot connect to " + display_);
    XSetScreenSaver(display, seconds, 0, DontPreferBlanking, AllowExposures);
    XSync(display, False);
    XCloseDisplay(display);
}

std::string XvfbServer::screenSaverState() const {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return {};
    std::string state;
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
            state = info->state == ScreenSaverOn ? "on" : info->state == ScreenSaverOff ? "off" : "disabled";
        }
        XFree(info);
    }
    XCloseDisplay(display);
    return state;
}

bool XvfbServer::waitForScreenSaver() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // No answer reads as an empty string, which counts as not started and is asked again until the
    // deadline.
    while (screenSaverState() != "on") {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace lumora::peers
