#pragma once

// A person's Linux desktop for the tests that meet the built app as a
// person does, composed of the other peers:
// - a private X server (Xvfb) with openbox and a wallpaper that is not black
//   (a black box the app leaves on the screen shows against it), at the
//   scale a desktop sets in the resource database (Xft.dpi, as xrdb -merge
//   writes it), over one monitor or several side by side (RandR 1.5
//   monitors, as xrandr --setmonitor makes them); or, for a
//   Wayland session, weston (tests/peers/wayland) with XWayland as the X
//   server and weston as its window manager, the same colour behind, and the
//   desktop portal's global shortcuts on the bus (the stand-in portal), as
//   a desktop that has them, one that refuses a modifier alone, or none;
//   the same portal's screen cast, its frames weston's own pictures;
// - a tray: tint2 (a real panel from the distribution, with a taskbar and an
//   XEmbed system tray), or the StatusNotifier watcher (Qt's tray uses it
//   instead of XEmbed when a watcher with a host is on the bus as the app
//   starts), or none;
// - a compositing manager (xcompmgr) a test switches on and off;
// - a private session bus with gnome-keyring unlocked (no dialog) and the
//   accessibility bus;
// - PipeWire and WirePlumber, whose default sink "test-sink" a test records
//   at its monitor, and a virtual microphone (the default source) that says
//   what espeak-ng makes of a text;
// - the browser peer as the http and https handler, and the built lumora as
//   the handler of its link scheme, in the desktop's own XDG folders, so that
//   the app's "open in the browser" goes through xdg-open;
// - screenshots of the whole screen, numbered, in the test's output folder
//   (JOURNEY_OUTPUT/<suite>.<test>/).
// The renderer is left to its own default, which draws with motion.
//
// Needs a QCoreApplication. Use one Desktop at a time in a process: its bus
// and sound daemon are this process's (DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR are set here). Input as a person gives it: see Person.h.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/peers/app/LumoraProcess.h"

namespace lumora::testing {
class PipeWirePeer;
}

namespace lumora::peers {

class AccessibilityReader;
class GlobalShortcutsPortal;
class StatusNotifierWatcher;
class TestDesktop;

class Desktop {
public:
    enum class Tray {
        panel,           // tint2: taskbar and XEmbed system tray at the bottom
        statusNotifier,  // the StatusNotifier watcher on the bus, saying a host is there
        none,
    };
    struct Options {
        int width = 1280;
        int height = 800;
        Tray tray = Tray::panel;
        bool compositing = false;
        // The desktop's scale (2: a 4K laptop's desktop): Xft.dpi 96 × scale,
        // which every toolkit reads as it starts, or Qt's own variables for it
        // in the environment of the programs started here: QT_SCALE_FACTOR,
        // or QT_SCREEN_SCALE_FACTORS with the last monitor at `scale` and the
        // others at 1 (the accessibility reader's coordinates are then those
        // of the first monitors only).
        int scale = 1;
        enum class ScaleBy { resources, qtScaleFactor, qtScreenScaleFactors } scaleBy = ScaleBy::resources;
        // Monitors of equal width side by side across the screen (1: the
        // screen's own).
        int monitors = 1;
        // A Wayland session (weston with XWayland) rather than an X11 one;
        // then no tray panel, and the compositor always composites.
        bool wayland = false;
        enum class GlobalShortcuts {
            bound,                  // the portal binds each preferred trigger
            refusingLoneModifiers,  // it binds none that is a modifier alone
            none,                   // no portal on the bus (no screen cast either)
        };
        // On a Wayland session.
        GlobalShortcuts globalShortcuts = GlobalShortcuts::bound;
        // Where lumora is installed (the prefix of its bin/ and share/); empty:
        // the built lumora. Installed, its own desktop entry and program are
        // on the desktop's data folders and PATH, as a package puts them, and
        // its entry opens the link scheme through the desktop database the
        // install updated.
        std::filesystem::path installedPrefix;
    };
    // The screens the journeys meet a person on.
    enum class Screens {
        single,       // 1280×800 at 1×
        hiDpi,        // 3840×2160 at 2×
        twoMonitors,  // two 1280×800 monitors side by side at 1×
    };
    static Options on(Screens screens);
    static const char* nameOf(Screens screens);
    // For a test's parameter.
    friend void PrintTo(Screens screens, std::ostream* out) { *out << nameOf(screens); }

    // The wallpaper's colour (0xRRGGBB).
    static constexpr std::uint32_t wallpaper = 0x3c7a96;
    // The X server's name of the root's compositing manager selection.
    static constexpr const char* compositorSelection = "_NET_WM_CM_S0";

    // Every part running; throws std::runtime_error naming the first part
    // that is missing or did not come up.
    explicit Desktop(Options options);
    Desktop() : Desktop(Options{}) {}
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // ":N", for DISPLAY (XWayland's on a Wayland session).
    const std::string& display() const;
    // The Wayland socket's name, for WAYLAND_DISPLAY; empty on X11.
    std::string waylandDisplay() const;
    // On a Wayland session: a native Wayland window opened (it takes the
    // keyboard focus, as a window a person opens does) once it shows; its
    // process, or -1. Throws std::logic_error on X11.
    pid_t openNativeWindow();
    // The desktop's global shortcuts portal, for pressing and releasing
    // what it bound as its keys do; none on X11 or without one.
    GlobalShortcutsPortal* globalShortcuts();
    // The screen's size now, in the server's (device) pixels.
    int width() const;
    int height() const;
    // The scale the desktop set (Options::scale), on every monitor.
    int scale() const;
    // The monitors as the desktop set them, left to right, in the server's pixels.
    struct Monitor {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Monitor> monitors() const;
    // The monitor that holds (x, y), else the one nearest it.
    Monitor monitorAt(int x, int y) const;
    // HOME; its config, data, cache and state folders are the XDG ones.
    const std::filesystem::path& home() const;
    // A folder for the test's own files (outputs of LumoraProcess, recordings).
    const std::filesystem::path& scratch() const;
    // What a program started on this desktop gets, for LumoraProcess:
    // HOME, XDG_*, DISPLAY, the session bus, the sound daemon, TMPDIR,
    // accessibility, with the variables that would pick another desktop removed.
    LumoraProcess::Environment environment() const;
    // The program a person starts from lumora's desktop entry: the entry's
    // TryExec found on this desktop's PATH (installed), else the built lumora.
    std::filesystem::path lumoraProgram() const;

    // The parts, for what this class does not wrap.
    TestDesktop& x();
    AccessibilityReader& accessibility();
    testing::PipeWirePeer& sound();
    // Only with Tray::statusNotifier.
    StatusNotifierWatcher* statusNotifierWatcher();

    // Starts or stops the compositing manager; returns once the selection
    // says so (throws std::runtime_error when it does not within 10 s).
    void setCompositing(bool on);
    bool compositing() const;
    // The window of the tray panel (0 without one).
    std::uint32_t panel() const;
    // Starts the tint2 panel now (a person starting a panel after the app);
    // nothing when one runs. Throws std::runtime_error when its tray does not come up.
    void startPanel();

    // espeak-ng's reading of `text`, as a WAV file (made once per text).
    std::filesystem::path speech(const std::string& text);
    // That speech played into the virtual microphone; the player's pid
    // once it plays (sound().stop(pid) ends it early), or -1.
    pid_t speak(const std::string& text);
    // The default sink's monitor recorded into `wav` until sound().stop(pid).
    pid_t recordSink(const std::filesystem::path& wav);

    // The addresses the desktop's browser was handed so far, oldest first
    // (its history in the desktop's state folder).
    std::vector<std::string> pagesOpened() const;

    // The whole screen as it shows now, saved as "<NN>-<step>.png" in the
    // test's output folder; the file's path (empty when it cannot be read).
    std::filesystem::path screenshot(const std::string& step);
    // The folder the screenshots go to.
    const std::filesystem::path& outputFolder() const;
    // The screen's pixel at (x, y), 0xRRGGBB; none off the screen.
    std::optional<std::uint32_t> pixel(int x, int y);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::peers
