#include "tests/support/BrowserStandIn.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumora::testsupport {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

}  // namespace

bool BrowserStandIn::available() {
    for (const char* tool : {"xdg-open", "xdg-mime"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
    }
    return true;
}

BrowserStandIn::BrowserStandIn(const fs::path& home, ScopedEnvironment& environment, const std::string& display,
                               const std::string& desktopFile, const std::string& executable) {
    for (const char* folder : {"run", "data/applications", "config", "cache"}) fs::create_directories(home / folder);
    fs::permissions(home / "run", fs::perms::owner_all);
    environment.set("HOME", home.string());
    environment.set("XDG_RUNTIME_DIR", (home / "run").string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_DATA_DIRS", (home / "data").string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("XDG_CONFIG_DIRS", (home / "config").string());
    environment.set("XDG_CACHE_HOME", (home / "cache").string());
    environment.set("DISPLAY", display);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "WAYLAND_DISPLAY", "BROWSER"}) {
        environment.unset(name);
    }

    const std::string entry =
        std::regex_replace(readFile(desktopFile), std::regex("Exec=lumora "), std::string("Exec=") + executable + " ");
    writeFile(home / "data/applications/lumora.desktop", entry, fs::perms::owner_read | fs::perms::owner_write);
    installed_ = std::system("xdg-mime default lumora.desktop x-scheme-handler/lumora") == 0;

    // The one browser stand-in of the tree, beside its desktop entry.
    opener_ = LUMORA_BROWSER_PEER;
}

}  // namespace lumora::testsupport
