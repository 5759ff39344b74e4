#include "plugins/soundtap/ProcessMatch.h"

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
