/*
 * Tries the sources of the zone name in a fixed order and returns at the first usable one, so an
 * unreadable link or file just leads to the next step.
 */
#include "Foundation/TimeZone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "Foundation/Whitespace.h"

namespace lumora::platform {
namespace {

// The zone name of a path into the zone database, or the text unchanged.
std::string zoneName(std::string_view text) {
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin".
    constexpr std::string_view marker = "zoneinfo/";
    if (const auto at = text.rfind(marker); at != std::string_view::npos) text.remove_prefix(at + marker.size());
    return std::string(text);
}

}  // namespace

std::string currentTimeZoneIdentifier() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view value(tz);
        // A leading ":" is TZ syntax and no part of the name; a lone ":" counts as unset.
        if (value.front() == ':') value.remove_prefix(1);
        if (!value.empty()) return zoneName(value);
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
    // Without the marker zoneName would hand back the whole link target as a zone.
    if (!error && target.string().find("zoneinfo/") != std::string::npos) return zoneName(target.string());
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        line = std::string(trimmedWhitespace(line));
        if (!line.empty() && line.size() < 256) return line;
    }
    return "UTC";
}

}  // namespace lumora::platform
