/*
 * Installs desktop entries into a private home and makes them scheme handlers through xdg-mime.
 * Both install functions first put the entry under data/applications, then call registerHandler,
 * whose shell command's exit status decides their result.
 */
#include "tests/support/DesktopHandlers.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumora::testsupport {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool registerHandler(const fs::path& home, const std::string& entryName, const std::string& scheme) {
    // env sets the folders for this one command; naming the private data folder in XDG_DATA_DIRS
    // as well keeps the system's own entries out of the lookup.
    const std::string command = "env XDG_DATA_HOME=" + quoted(home / "data") + " XDG_DATA_DIRS=" + quoted(home / "data") +
                                " XDG_CONFIG_HOME=" + quoted(home / "config") + " xdg-mime default " + entryName +
                                " x-scheme-handler/" + scheme;
    return std::system(command.c_str()) == 0;
}

fs::path applications(const fs::path& home) {
    const fs::path folder = home / "data/applications";
    fs::create_directories(folder);
    fs::create_directories(home / "config");
    return folder;
}

}  // namespace

bool hasDesktopTools() {
    for (const char* tool : {"xdg-open", "xdg-mime"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
    }
    return true;
}

bool installLumoraHandler(const fs::path& home, const fs::path& desktopFile, const fs::path& executable) {
    std::ifstream file(desktopFile);
    std::stringstream text;
    text << file.rdbuf();
    // The trailing space keeps this pattern off the TryExec=lumora line, which ends in a newline
    // and is replaced separately below.
    std::string entry = std::regex_replace(text.str(), std::regex("Exec=lumora "), "Exec=" + executable.string() + " ");
    // The desktop ignores an entry whose TryExec names nothing on the PATH.
    entry = std::regex_replace(entry, std::regex("TryExec=lumora\n"), "TryExec=" + executable.string() + "\n");
    const fs::path written = applications(home) / "lumora.desktop";
    // The temporary stream closes at the end of this statement, so the entry is written out before
    // xdg-mime runs.
    std::ofstream(written) << entry;
    fs::permissions(written, fs::perms::owner_read | fs::perms::owner_write);
    return registerHandler(home, "lumora.desktop", "lumora");
}

bool installHandler(const fs::path& home, const fs::path& entry, const std::string& scheme) {
    fs::copy_file(entry, applications(home) / entry.filename(), fs::copy_options::overwrite_existing);
    return registerHandler(home, entry.filename().string(), scheme);
}

}  // namespace lumora::testsupport
