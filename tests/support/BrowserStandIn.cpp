/*
 * Gives a test its own home folder and desktop settings: the constructor builds the folders,
 * points the environment at them, then installs a handler entry and records the opener.
 */
#include "tests/support/BrowserStandIn.h"

#include "tests/support/DesktopHandlers.h"

namespace lumora::testsupport {

namespace fs = std::filesystem;

bool BrowserStandIn::available() { return hasDesktopTools(); }

BrowserStandIn::BrowserStandIn(const fs::path& home, ScopedEnvironment& environment, const std::string& display,
                               const std::string& desktopFile, const std::string& executable) {
    for (const char* folder : {"run", "data/applications", "config", "cache"}) fs::create_directories(home / folder);
    // The XDG base directory rules want the runtime folder open to its owner alone, mode 0700.
    fs::permissions(home / "run", fs::perms::owner_all);
    environment.set("HOME", home.string());
    environment.set("XDG_RUNTIME_DIR", (home / "run").string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_DATA_DIRS", (home / "data").string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("XDG_CONFIG_DIRS", (home / "config").string());
    environment.set("XDG_CACHE_HOME", (home / "cache").string());
    environment.set("DISPLAY", display);
    // With these left set, desktop tools could choose a helper by the host's session or BROWSER,
    // and a toolkit could prefer Wayland to the X display given here.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "WAYLAND_DISPLAY", "BROWSER"}) {
        environment.unset(name);
    }

    installed_ = installLumoraHandler(home, desktopFile, executable);

    // The one browser stand-in of the tree, beside its desktop entry.
    opener_ = LUMORA_BROWSER_PEER;
}

}  // namespace lumora::testsupport
