/*
 * Recognises browsers and podcast episodes from plain text, lowering the input first so that
 * letter case does not matter; the table's names and the searched patterns therefore have to be
 * lower case themselves.
 */
#include "UserActivity/UserActivityProbe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace lumora::platform {
namespace {

std::string lowered(std::string text) {
    // The parameter is an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 could become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The browsers as their Linux executables are named; Safari and Arc have none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> browserExecutables{{
    {"chrome", "com.google.chrome"},
    {"google-chrome", "com.google.chrome"},
    {"google-chrome-stable", "com.google.chrome"},
    {"chromium", "com.google.chrome"},
    {"msedge", "com.microsoft.edgemac"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"brave", "com.brave.browser"},
    {"vivaldi-bin", "com.vivaldi.vivaldi"},
    {"opera", "com.operasoftware.opera"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"firefox-bin", "org.mozilla.firefox"},
}};

}  // namespace

std::optional<std::string> browserIdentifierOfExecutable(const std::string& executable) {
    const std::string name = lowered(executable);
    for (const auto& [exe, identifier] : browserExecutables) {
        // Whole names are compared, so "chromedriver" is not taken for "chrome".
        if (name == exe) return std::string(identifier);
    }
    return std::nullopt;
}

bool isPodcastItem(const std::string& urlOrTrackId) {
    const std::string text = lowered(urlOrTrackId);
    // The path form needs both slashes: "/episode/abc" matches, "/episodes" does not.
    return text.find(":episode") != std::string::npos || text.find("/episode/") != std::string::npos;
}

}  // namespace lumora::platform
