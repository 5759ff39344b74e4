/*
 * Assembles a whole desktop from separate server processes and gives tests one object to drive it.
 * The constructor brings the parts up in dependency order: folders, bus, sound, keyring and
 * accessibility, then weston or Xvfb with its window manager, then tray, compositor and link
 * handlers, throwing at the first that fails. Impl holds all the state, and its destructor and
 * member order set the order of teardown. environment() turns that state into the variables a
 * launched program gets, while the other methods query or change the running desktop, largely
 * through its X connection.
 */
#include "tests/peers/desktop/Desktop.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "tests/peers/dbus/AccessibilityReader.h"
#include "tests/peers/dbus/ChildProcesses.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/dbus/StatusNotifierWatcher.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/wayland/WestonServer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/DesktopHandlers.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::peers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace desktop {

// The folder of this test's screenshots: JOURNEY_OUTPUT (else the scratch
// folder) / <suite>.<test>, parameters' slashes made dashes.
fs::path outputFolderFor(const fs::path& fallback) {
    // An empty JOURNEY_OUTPUT counts as unset.
    const char* base = std::getenv("JOURNEY_OUTPUT");
    fs::path folder = base && *base ? fs::path(base) : fallback / "shots";
    std::string name = "desktop";
    // Outside a running test gtest has no current test, and the folder is then called "desktop".
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(test->test_suite_name()) + "." + test->name();
    }
    // Parameterised tests have slashes in their names: "Screens/Journey.Opens/HiDpi" becomes
    // "Screens-Journey.Opens-HiDpi", one folder rather than three nested ones.
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    folder /= name;
    // Pictures of an earlier run go first, so numbering starts in an empty folder. It also means
    // that a second Desktop made in the same test clears the first one's pictures. A failed
    // removal is ignored, but a failed creation throws.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

// Sets DISPLAY for a child process alone; this process keeps its own.
QProcessEnvironment processEnvironment(const std::string& display) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    return environment;
}

}  // namespace desktop

// Members are destroyed in reverse order of declaration, so the order here matters: x closes
// before the server it talks to, the sound daemons, keyring and reader go before the bus, and the
// folder that holds homes and logs outlasts them all. Put a new part after whatever it depends on.
struct Desktop::Impl {
    Options options;
    testsupport::TemporaryFolder root{"lumora-desktop"};
    fs::path home = root / "home";
    fs::path scratch = root / "scratch";
    fs::path output;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<testing::PipeWirePeer> sound;  // stops before its bus
    std::unique_ptr<PrivateKeyring> keyring;
    std::unique_ptr<AccessibilityReader> reader;
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<WindowManagerPeer> manager;
    std::unique_ptr<WestonServer> weston;  // instead of the two above, on a Wayland session
    std::unique_ptr<GlobalShortcutsPortal> shortcuts;
    std::unique_ptr<TestDesktop> x;
    // The wallpaper's pixmap lives as long as the connection that made it.
    xcb_connection_t* wallpaperConnection = nullptr;
    QProcess panel;
    QProcess compositor;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    std::map<std::string, fs::path> speeches;
    int shots = 0;

    // Runs before any member is destroyed, so these clients stop while their display and bus are
    // still up. It also runs when the Desktop constructor throws midway, because impl_ is complete
    // by then; pointers may be empty and processes not yet started.
    ~Impl() {
        shortcuts.reset();
        watcher.reset();
        childprocesses::stop(compositor);
        childprocesses::stop(panel);
        if (wallpaperConnection) xcb_disconnect(wallpaperConnection);
    }

    // Needs weston or server to be set, so nothing may ask for the display before the constructor
    // has started one of them.
    const std::string& display() const { return weston ? weston->display() : server->display(); }

    // The peers report a failed start as text rather than by throwing; an empty reason means the
    // part is up.
    static void require(const std::string& skipReason, const char* part) {
        if (!skipReason.empty()) throw std::runtime_error(std::string(part) + ": " + skipReason);
    }

    // A solid wallpaper as a desktop sets one: the root's background and the
    // pixmap compositing managers paint behind every window (_XROOTPMAP_ID).
    void paintWallpaper() {
        // xcb_connect returns an object even on failure, hence the separate error check. The
        // member is assigned before that check, so ~Impl also disconnects a failed connection.
        wallpaperConnection = xcb_connect(display().c_str(), nullptr);
        if (xcb_connection_has_error(wallpaperConnection) != 0) throw std::runtime_error("no X connection for the wallpaper");
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(wallpaperConnection)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(wallpaperConnection);
        xcb_create_pixmap(wallpaperConnection, screen->root_depth, pixmap, screen->root, 64, 64);
        const xcb_gcontext_t gc = xcb_generate_id(wallpaperConnection);
        const std::uint32_t colour = wallpaper;
        xcb_create_gc(wallpaperConnection, gc, pixmap, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, 64, 64};
        xcb_poly_fill_rectangle(wallpaperConnection, pixmap, gc, 1, &all);
        xcb_free_gc(wallpaperConnection, gc);
        // A new background pixmap does not repaint what is already visible. The clear does, and
        // its zero width and height mean up to the window's far edges; the server tiles the 64×64
        // pixmap over the root.
        xcb_change_window_attributes(wallpaperConnection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(wallpaperConnection, 0, screen->root, 0, 0, 0, 0);
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
            // The 0 for only_if_exists has the server create the atom when no client has used the
            // name yet. A null reply skips that name.
            auto* atom = xcb_intern_atom_reply(
                wallpaperConnection,
                xcb_intern_atom(wallpaperConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
            if (atom == nullptr) continue;
            xcb_change_property(wallpaperConnection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32,
                                1, &pixmap);
            std::free(atom);
        }
        // The reply itself is of no interest. Waiting for it flushes the buffered requests and
        // proves the server has handled them, so the wallpaper is up before a panel, a compositor
        // or a test looks at the screen.
        std::free(xcb_get_input_focus_reply(wallpaperConnection, xcb_get_input_focus(wallpaperConnection), nullptr));
    }

    // The resource database a desktop session loads with xrdb -merge: the
    // root's RESOURCE_MANAGER, which Qt and GTK read for Xft.dpi as they start.
    void setResources() {
        // 96 dpi is scale 1, so scale 2 writes "Xft.dpi:\t192\n".
        const std::string resources = "Xft.dpi:\t" + std::to_string(96 * options.scale) + "\n";
        x->setProperty(x->root(), "RESOURCE_MANAGER", "STRING", 8, {resources.begin(), resources.end()});
    }

    // Monitors side by side as `xrandr --setmonitor` makes them, the first
    // over the screen's output in place of the server's own monitor, the
    // others over none (an output holds one monitor only).
    void setMonitors() {
        // With a width of 2560 and two monitors, MONITOR-1 starts at x 0 and MONITOR-2 at x 1280.
        // monitors() repeats this arithmetic and environment() repeats the names, so a change here
        // has to be made there too.
        const int each = options.width / options.monitors;
        for (int i = 0; i < options.monitors; ++i) {
            x->setMonitor("MONITOR-" + std::to_string(i + 1), i * each, 0, each, options.height, i == 0);
        }
    }

    void startPanel() {
        if (QStandardPaths::findExecutable(QStringLiteral("tint2")).isEmpty()) throw std::runtime_error("tint2 is not installed");
        childprocesses::dieWithParent(panel);
        panel.setProcessEnvironment(desktop::processEnvironment(display()));
        panel.setStandardOutputFile(QProcess::nullDevice());
        panel.setStandardErrorFile(QString::fromStdString((scratch / "tint2.log").string()));
        panel.start(QStringLiteral("tint2"), {QStringLiteral("-c"), QStringLiteral(LUMORA_DESKTOP_TINT2RC)});
        if (!panel.waitForStarted(10000)) throw std::runtime_error("tint2 did not start");
        // Its tray is up once it owns the tray selection of the screen.
        if (!waitUntil([&] { return x->selectionOwner("_NET_SYSTEM_TRAY_S0") != 0 || panel.state() == QProcess::NotRunning; },
                       15s) ||
            panel.state() == QProcess::NotRunning) {
            throw std::runtime_error("tint2's tray did not come up: " + readTextFile(scratch / "tint2.log"));
        }
    }

    std::vector<std::uint32_t> screen(int width, int height);

    // tint2 puts a panel on each monitor, its tray on the first one's.
    std::uint32_t panelWindow() {
        // Finds the panel among the client windows by the process id each window declares, and
        // returns the leftmost match. Before the panel has mapped a window the result is 0, as it
        // is without a panel.
        if (panel.state() != QProcess::Running) return 0;
        std::uint32_t first = 0;
        int firstX = 0;
        for (const auto& window : x->clientWindows()) {
            if (!window.viewable || window.declaredPid != static_cast<std::uint32_t>(panel.processId())) continue;
            const auto at = x->rootPosition(window.id);
            // Windows can come in any order: one at x 1280 is taken first, then replaced by one at
            // x 0. A first match whose position cannot be read counts as x 0.
            if (first == 0 || (at && at->first < firstX)) first = window.id, firstX = at ? at->first : 0;
        }
        return first;
    }
};

// Later steps use earlier ones: sound, keyring and reader take the bus, weston takes the sound
// daemon's runtime folder, and the X helpers need a display. A throw from any step destroys impl_,
// which stops the parts already running.
Desktop::Desktop(Options options) : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    d.options = options;
    for (const fs::path& folder : {d.home, d.home / "config", d.home / "data/applications", d.home / "cache",
                                   d.home / "state", d.scratch, d.scratch / "tmp"}) {
        fs::create_directories(folder);
        // Creation follows the umask, so the mode is set explicitly: each folder listed becomes
        // 0700 whatever the umask of the shell that runs the tests.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    d.output = desktop::outputFolderFor(d.scratch);

    // One session bus for the sound daemons, the keyring, the accessibility
    // bus, the tray and the app, as on a person's desktop.
    d.bus = std::make_unique<PrivateBus>(PrivateBus::Kind::session);
    Impl::require(d.bus->skipReason(), "session bus");
    std::string whyNot;
    d.sound = testing::PipeWirePeer::start(whyNot, d.bus->address());
    if (!d.sound) throw std::runtime_error("PipeWire: " + whyNot);
    // The microphone a person speaks into is the default source before any app starts.
    if (!d.sound->addMicrophone()) throw std::runtime_error("PipeWire: no virtual microphone");
    d.keyring = std::make_unique<PrivateKeyring>(*d.bus);
    Impl::require(d.keyring->skipReason(), "keyring");
    d.reader = std::make_unique<AccessibilityReader>(*d.bus);
    Impl::require(d.reader->skipReason(), "accessibility");
    // With a factor per monitor no single scale fits the whole screen, so the reader is left
    // unscaled.
    if (options.scaleBy != Options::ScaleBy::qtScreenScaleFactors) d.reader->setScale(options.scale);
    if (!testsupport::hasDesktopTools()) throw std::runtime_error("xdg-open or xdg-mime is not installed");

    if (options.wayland) {
        // weston shares the sound daemon's runtime folder because a program has just one
        // XDG_RUNTIME_DIR, and it looks there for both the Wayland socket and PipeWire's.
        d.weston = std::make_unique<WestonServer>(
            WestonServer::Options{options.width, options.height, wallpaper, d.sound->runtimeDirectory(), d.scratch / "weston"});
        d.x = std::make_unique<TestDesktop>(d.weston->display());
        using Shortcuts = Options::GlobalShortcuts;
        // The same portal casts the screen as weston shows it.
        QStringList portal{QStringLiteral("--screen-of=") + QString::fromStdString(d.weston->waylandDisplay())};
        if (options.globalShortcuts == Shortcuts::refusingLoneModifiers) portal << QStringLiteral("--refuse-lone-modifiers");
        if (options.globalShortcuts != Shortcuts::none) d.shortcuts = std::make_unique<GlobalShortcutsPortal>(portal);
    } else {
        // Scale, monitors and wallpaper are set before the panel, the compositor or an app starts,
        // as such programs may read them just once, at startup.
        d.server = XvfbServer::start(options.width, options.height);
        d.manager = std::make_unique<WindowManagerPeer>(d.server->display());
        d.x = std::make_unique<TestDesktop>(d.server->display());
        if (options.scale != 1 && options.scaleBy == Options::ScaleBy::resources) d.setResources();
        if (options.monitors > 1) d.setMonitors();
        d.paintWallpaper();
    }
    // The tint2 panel and xcompmgr are X11 parts, passed over on a Wayland session even when asked
    // for. The watcher needs nothing but the bus, so it works on both.
    if (options.tray == Tray::panel && !options.wayland) d.startPanel();
    if (options.tray == Tray::statusNotifier) d.watcher = std::make_unique<StatusNotifierWatcher>();
    if (options.compositing && !options.wayland) setCompositing(true);

    // The desktop's handlers: the browser for web pages, the built lumora for
    // its link scheme (an installed one's own entry says it is).
    if ((options.installedPrefix.empty() &&
         !testsupport::installLumoraHandler(d.home, LUMORA_DESKTOP_FILE, LumoraProcess::builtExecutable())) ||
        !testsupport::installHandler(d.home, LUMORA_BROWSER_DESKTOP_FILE, "http") ||
        !testsupport::installHandler(d.home, LUMORA_BROWSER_DESKTOP_FILE, "https")) {
        // The checks short-circuit, so the first handler that is refused ends up here. With an
        // installedPrefix the link scheme's handler is not tried at all, just the two for the
        // browser.
        throw std::runtime_error("xdg-mime did not take the desktop's handlers");
    }
}

// Defined here and not in the header, since unique_ptr can delete Impl only where its definition
// is visible.
Desktop::~Desktop() = default;

// Starts from the defaults and changes what differs, so single is plain Options{} and twoMonitors
// keeps the height of 800, giving two monitors of 1280×800.
Desktop::Options Desktop::on(Screens screens) {
    Options options;
    if (screens == Screens::hiDpi) options.width = 3840, options.height = 2160, options.scale = 2;
    if (screens == Screens::twoMonitors) options.width = 2560, options.monitors = 2;
    return options;
}

const char* Desktop::nameOf(Screens screens) {
    switch (screens) {
    case Screens::single: return "Single";
    case Screens::hiDpi: return "HiDpi";
    case Screens::twoMonitors: return "TwoMonitors";
    }
    // Reached just for a value that is no enumerator. The switch has no default, which lets
    // compilers warn when a new screen is not named here.
    return "";
}

const std::string& Desktop::display() const { return impl_->display(); }
std::string Desktop::waylandDisplay() const { return impl_->weston ? impl_->weston->waylandDisplay() : std::string(); }
GlobalShortcutsPortal* Desktop::globalShortcuts() { return impl_->shortcuts.get(); }

pid_t Desktop::openNativeWindow() {
    if (!impl_->weston) throw std::logic_error("an X11 desktop has no native Wayland windows");
    return impl_->weston->openNativeWindow();
}
// The screen as it is now (a test may resize it as xrandr does).
int Desktop::width() const {
    // Asks the server on each call, so a resize shows at once; the size the server object reports
    // is the fallback when the root cannot be described.
    const auto root = impl_->x->describe(impl_->x->root());
    return root ? int(root->width) : impl_->weston ? impl_->weston->width() : impl_->server->width();
}
int Desktop::height() const {
    const auto root = impl_->x->describe(impl_->x->root());
    return root ? int(root->height) : impl_->weston ? impl_->weston->height() : impl_->server->height();
}
int Desktop::scale() const {
    // Per-monitor factors scale the last monitor alone and leave the others at 1, and 1 is what is
    // reported for them.
    return impl_->options.scaleBy == Options::ScaleBy::qtScreenScaleFactors ? 1 : impl_->options.scale;
}

std::vector<Desktop::Monitor> Desktop::monitors() const {
    const auto& options = impl_->options;
    // A single monitor is the screen itself and follows a resize. Several are computed from the
    // starting options, as setMonitors() placed them, and do not.
    if (options.monitors <= 1) return {Monitor{0, 0, width(), height()}};
    std::vector<Monitor> all;
    const int each = options.width / options.monitors;
    for (int i = 0; i < options.monitors; ++i) all.push_back({i * each, 0, each, options.height});
    return all;
}

Desktop::Monitor Desktop::monitorAt(int x, int y) const {
    const auto all = monitors();
    // Horizontal plus vertical distance in pixels, 0 inside the monitor. The far edges are
    // exclusive: for a monitor 1280 wide at x 0, x 1279 gives 0 and x 1280 gives 1, so that column
    // belongs to the neighbour.
    const auto distance = [&](const Monitor& m) {
        const int dx = x < m.x ? m.x - x : (x >= m.x + m.width ? x - m.x - m.width + 1 : 0);
        const int dy = y < m.y ? m.y - y : (y >= m.y + m.height ? y - m.y - m.height + 1 : 0);
        return dx + dy;
    };
    // monitors() returns at least one entry, so the iterator can be dereferenced. On a tie the
    // first, leftmost monitor wins.
    return *std::min_element(all.begin(), all.end(), [&](const Monitor& a, const Monitor& b) { return distance(a) < distance(b); });
}
const fs::path& Desktop::home() const { return impl_->home; }
const fs::path& Desktop::scratch() const { return impl_->scratch; }
TestDesktop& Desktop::x() { return *impl_->x; }
AccessibilityReader& Desktop::accessibility() { return *impl_->reader; }
testing::PipeWirePeer& Desktop::sound() { return *impl_->sound; }
StatusNotifierWatcher* Desktop::statusNotifierWatcher() { return impl_->watcher.get(); }
const fs::path& Desktop::outputFolder() const { return impl_->output; }
std::uint32_t Desktop::panel() const { return impl_->panelWindow(); }

void Desktop::startPanel() {
    // A panel that is still starting counts as running too; a second start on the same QProcess
    // would not work.
    if (impl_->panel.state() != QProcess::NotRunning) return;
    impl_->startPanel();
}

// Built in layers, later ones winning: the fixed list, the reader's variables, then scale, Wayland
// and PATH. An entry of nullopt stands for a variable to be removed, which keeps the shell that
// runs the tests from leaking its own desktop into the app.
LumoraProcess::Environment Desktop::environment() const {
    const auto& d = *impl_;
    LumoraProcess::Environment environment{
        {"HOME", d.home.string()},
        {"XDG_CONFIG_HOME", (d.home / "config").string()},
        {"XDG_CONFIG_DIRS", "/etc/xdg"},
        {"XDG_DATA_HOME", (d.home / "data").string()},
        {"XDG_DATA_DIRS", (d.home / "data").string() + ":" +
                              (d.options.installedPrefix.empty() ? "" : (d.options.installedPrefix / "share").string() + ":") +
                              "/usr/local/share:/usr/share"},
        {"XDG_CACHE_HOME", (d.home / "cache").string()},
        {"XDG_STATE_HOME", (d.home / "state").string()},
        {"XDG_RUNTIME_DIR", d.sound->runtimeDirectory()},
        {"TMPDIR", (d.scratch / "tmp").string()},
        {"DISPLAY", d.display()},
        {"DBUS_SESSION_BUS_ADDRESS", d.bus->address()},
        // What would pick another desktop, platform or browser, and the
        // tests' own switches of the renderer and the Qt platform.
        {"QT_QPA_PLATFORM", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_SESSION_TYPE", std::nullopt},
        {"BROWSER", std::nullopt},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"DESKTOP_SESSION", std::nullopt},
        {"KDE_FULL_SESSION", std::nullopt},
        {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
        {"LUMORA_SCENERUNNER_MOTION", std::nullopt},
        // The scale is the desktop's own (its Xft.dpi), not the shell's.
        {"QT_SCALE_FACTOR", std::nullopt},
        {"QT_SCREEN_SCALE_FACTORS", std::nullopt},
        {"QT_AUTO_SCREEN_SCALE_FACTOR", std::nullopt},
        {"QT_ENABLE_HIGHDPI_SCALING", std::nullopt},
        {"QT_FONT_DPI", std::nullopt},
        {"GDK_SCALE", std::nullopt},
        // Its log, for a failure's message.
        {"LUMORA_LOG_STDERR", "1"},
        {"LUMORA_LOG_LEVEL", "info"}};
    for (const auto& [name, value] : d.reader->environment()) environment[name] = value;
    if (d.options.scale != 1 && d.options.scaleBy == Options::ScaleBy::qtScaleFactor) {
        environment["QT_SCALE_FACTOR"] = std::to_string(d.options.scale);
    }
    if (d.options.scale != 1 && d.options.scaleBy == Options::ScaleBy::qtScreenScaleFactors) {
        // The names are those setMonitors() gave. Two monitors at scale 2 make
        // "MONITOR-1=1;MONITOR-2=2;".
        std::string factors;
        for (int i = 1; i <= d.options.monitors; ++i) {
            factors += "MONITOR-" + std::to_string(i) + "=" + std::to_string(i == d.options.monitors ? d.options.scale : 1) + ";";
        }
        environment["QT_SCREEN_SCALE_FACTORS"] = factors;
    }
    // Puts back two variables the list above removes. DISPLAY stays set beside them, for programs
    // that go through XWayland.
    if (d.weston) {
        environment["WAYLAND_DISPLAY"] = d.weston->waylandDisplay();
        environment["XDG_SESSION_TYPE"] = "wayland";
    }
    if (!d.options.installedPrefix.empty()) {
        // The prefix's bin comes first, so the installed lumora is found before another one on the
        // machine.
        const char* path = std::getenv("PATH");
        environment["PATH"] = (d.options.installedPrefix / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    }
    return environment;
}

fs::path Desktop::lumoraProgram() const {
    const auto& d = *impl_;
    if (d.options.installedPrefix.empty()) return LumoraProcess::builtExecutable();
    const auto entry = readTextFile(d.options.installedPrefix / "share/applications/lumora.desktop");
    // The leading newline ties the key to the start of a line, so "X-TryExec=" or a commented-out
    // line does not match. Without the key the result is an empty path.
    const auto key = entry.find("\nTryExec=");
    if (key == std::string::npos) return {};
    const auto start = key + std::string_view("\nTryExec=").size();
    // From "\nTryExec=lumora\nIcon=…" this takes "lumora". If the line is the last and has no
    // newline, the length becomes huge and substr stops at the end of the text.
    const std::string name = entry.substr(start, entry.find('\n', start) - start);
    // at() finds PATH because environment() sets it whenever there is an installedPrefix, and the
    // case without one has returned above.
    const auto path = environment().at("PATH");
    const auto found = QStandardPaths::findExecutable(QString::fromStdString(name),
                                                      QString::fromStdString(path.value_or("")).split(QLatin1Char(':')));
    return found.toStdString();
}

void Desktop::setCompositing(bool on) {
    auto& d = *impl_;
    // The selection's owner decides, not the state of the process, so asking for the present state
    // does nothing.
    if (on == compositing()) return;
    if (on) {
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) throw std::runtime_error("xcompmgr is not installed");
        childprocesses::dieWithParent(d.compositor);
        d.compositor.setProcessEnvironment(desktop::processEnvironment(d.display()));
        d.compositor.setStandardOutputFile(QProcess::nullDevice());
        d.compositor.setStandardErrorFile(QString::fromStdString((d.scratch / "xcompmgr.log").string()));
        d.compositor.start(QStringLiteral("xcompmgr"), {});
        if (!d.compositor.waitForStarted(10000)) throw std::runtime_error("xcompmgr did not start");
    } else {
        childprocesses::stop(d.compositor);
    }
    // A started process does not composite yet; it does once it owns the selection. Going off is
    // waited for as well, since the server releases the selection when it sees the client's
    // connection close.
    if (!waitUntil([&] { return (d.x->selectionOwner(compositorSelection) != 0) == on; }, 10s)) {
        throw std::runtime_error(std::string("the compositing manager did not ") + (on ? "come up: " : "go: ") +
                                 readTextFile(d.scratch / "xcompmgr.log"));
    }
}

bool Desktop::compositing() const { return impl_->x->selectionOwner(compositorSelection) != 0; }

fs::path Desktop::speech(const std::string& text) {
    auto& d = *impl_;
    if (const auto found = d.speeches.find(text); found != d.speeches.end()) return found->second;
    // The number comes from the count of finished speeches, and a text is entered only after
    // espeak-ng succeeds. A failed attempt thus leaves no entry, and its file name is used again.
    const fs::path wav = d.scratch / ("speech-" + std::to_string(d.speeches.size() + 1) + ".wav");
    if (!d.sound->tool({"espeak-ng", "-v", "en-us", "-s", "150", "-w", wav.string(), text})) {
        throw std::runtime_error("espeak-ng did not read: " + text);
    }
    d.speeches.emplace(text, wav);
    return wav;
}

// The first call for a text also waits for espeak-ng; calling speech() beforehand keeps that delay
// out of a timed step.
pid_t Desktop::speak(const std::string& text) { return impl_->sound->playIntoMicrophone(speech(text).string()); }

pid_t Desktop::recordSink(const fs::path& wav) { return impl_->sound->recordSink("test-sink", wav.string()); }

std::vector<std::string> Desktop::pagesOpened() const {
    std::vector<std::string> pages;
    // Read afresh on each call, from the folder environment() hands out as XDG_STATE_HOME. Before
    // the first page there may be no file, which gives an empty list.
    std::ifstream history(impl_->home / "state" / "lumora-browser-peer" / "history");
    for (std::string line; std::getline(history, line);) {
        if (!line.empty()) pages.push_back(line);
    }
    return pages;
}

// XWayland's root shows nothing: there the compositor's own picture.
std::vector<std::uint32_t> Desktop::Impl::screen(int width, int height) {
    if (!weston) return x->grabWindow(x->root(), width, height);
    const QImage shot = weston->screenshot();
    // Empty means unreadable to the callers. Refusing a picture of another size also keeps the
    // loops below within its rows and columns.
    if (shot.isNull() || shot.width() != width || shot.height() != height) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            // Drops the alpha byte, so that 0xff3c7a96 becomes 0x3c7a96 and compares equal to the
            // wallpaper constant.
            pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + column] = line[column] & 0xffffffu;
        }
    }
    return pixels;
}

fs::path Desktop::screenshot(const std::string& step) {
    auto& d = *impl_;
    const auto pixels = d.screen(width(), height());
    // Returns before the counter moves, so a screen that cannot be read uses up no number.
    if (pixels.empty()) return {};
    char number[8];
    // Two digits keep files in order when sorted by name: the third picture gets "03-".
    std::snprintf(number, sizeof number, "%02d-", ++d.shots);
    // A file name of letters, digits and dashes, not too long to read.
    std::string name;
    // Each run of other characters becomes one dash, and a run at the start is dropped: "Opens the
    // menu!" gives "Opens-the-menu-". The limit of 48 counts bytes, and the bytes of a non-ASCII
    // letter fall into such a run.
    for (const char c : step.substr(0, 48)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '-') {
            name += c;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    const fs::path file = d.output / (number + name + ".png");
    // QImage uses this buffer without copying it, so pixels has to outlive shot. RGB32 ignores the
    // top byte that screen() leaves at zero.
    const QImage shot(reinterpret_cast<const uchar*>(pixels.data()), width(), height(), QImage::Format_RGB32);
    if (!shot.save(QString::fromStdString(file.string()))) return {};
    return file;
}

std::optional<std::uint32_t> Desktop::pixel(int x, int y) {
    // Checked before the casts below, which would turn a negative coordinate into a huge index.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
    const auto pixels = impl_->screen(width(), height());
    if (pixels.empty()) return std::nullopt;
    // Rows follow one another without padding: at a width of 1280, (5, 2) is element 2 × 1280 + 5
    // = 2565. Each call captures the whole screen, so reading many points this way is slow.
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + static_cast<std::size_t>(x)];
}

}  // namespace lumora::peers
