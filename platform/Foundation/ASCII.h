#pragma once

// ASCII-only case handling, for protocol words (schemes, hosts, header names,
// language tags): never locale-dependent, bytes above 0x7F unchanged.

#include <string>
#include <string_view>

namespace lumora::platform {

constexpr char asciiLowercased(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUppercased(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = asciiLowercased(c);
    return lower;
}

constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
    }
    return true;
}

}  // namespace lumora::platform
