#include "plugins/soundtap/ProcessMatch.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

namespace soundtap {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<std::string> bundleIdForRunningPid(int pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    std::string_view path(target, static_cast<size_t>(length));
    // The kernel marks a replaced executable; the name is still the one it ran as.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

bool isBrowserHelperBundle(std::string_view target, std::optional<std::string_view> candidate) {
    if (!candidate) return false;
    if (*candidate == target) return true;
    const std::string t = lowered(target);
    const std::string c = lowered(*candidate);
    if (t == "com.apple.safari") return c == "com.apple.webkit.gpu" || c == "com.apple.webkit.webcontent";
    const std::string helper = t + ".helper";
    return c == helper || c.starts_with(helper + ".");
}

std::optional<int> parsePid(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value <= 0) return std::nullopt;
    return value;
}

}  // namespace soundtap
