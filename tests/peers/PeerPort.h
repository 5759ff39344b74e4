#pragma once

// The "--port" argument of the peers' development executables: 1 to 65535,
// or none (the executable then says so and exits with status 2).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace lumora::peers {

inline std::optional<std::uint16_t> parsePeerPort(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || port <= 0 || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", text);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace lumora::peers
