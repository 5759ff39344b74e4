#pragma once

// A private Wayland desktop for tests: weston on its headless backend,
// drawing on the CPU (pixman), with XWayland for X clients on a display of
// its own and weston as their window manager; no panel, a solid background.
// A native Wayland window on request (weston's own shm client), which the
// compositor gives the keyboard focus as it maps, as a desktop does with a
// newly opened window; pictures of the whole output through weston's
// screenshooter (the compositor's own picture, native windows included).
// Started by the test, ended with it (even when the test is killed).

#include <QImage>
#include <QProcess>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lumora::peers {

class WestonServer {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        std::uint32_t background = 0x3c7a96;  // 0xRRGGBB
        // Where the Wayland socket goes (the session's XDG_RUNTIME_DIR).
        std::filesystem::path runtimeDirectory;
        // For its configuration, log and pictures.
        std::filesystem::path scratch;
    };

    // Returns once the compositor takes Wayland clients and XWayland's
    // display is known; throws std::runtime_error when weston or XWayland is
    // missing or does not come up.
    explicit WestonServer(Options options);
    ~WestonServer();
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // The socket's name, for WAYLAND_DISPLAY.
    const std::string& waylandDisplay() const noexcept { return socket_; }
    // XWayland's ":N", for DISPLAY.
    const std::string& display() const noexcept { return display_; }
    int width() const noexcept { return options_.width; }
    int height() const noexcept { return options_.height; }

    // A native Wayland window once the compositor shows it (bounded); its
    // process, or -1 when none showed. It ends with this server.
    pid_t openNativeWindow();
    // The output as it shows now; a null image when the screenshooter fails.
    QImage screenshot();
    // weston's log so far, for a failure's message.
    std::string log() const;

private:
    QProcessEnvironment clientEnvironment() const;

    Options options_;
    std::string socket_;
    std::string display_;
    QProcess weston_;
    std::unique_ptr<QProcess> nativeWindow_;
    int shots_ = 0;
};

}  // namespace lumora::peers
