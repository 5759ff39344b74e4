#pragma once

// The head of an HTTP/1.1 message (a status or request line and its header
// fields), read strictly: shared by the web-socket opening and the plain
// download reader.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::http {

// Largest head (status or request line plus header fields) either side reads.
inline constexpr std::size_t kMaxHeadSize = 16 * 1024;

struct Head {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> value(std::string_view name) const;
    // Whether a comma-separated header holds `token` (compared without regard to case).
    bool hasToken(std::string_view name, std::string_view token) const;
};

// Where the head ends in `bytes` (the offset just past the blank line), if it has arrived.
std::optional<std::size_t> headEnd(std::string_view bytes);
// Parses a head without its final blank line; nothing for malformed text.
std::optional<Head> parseHead(std::string_view text);
// The status code of a response's status line ("HTTP/1.1 101 Switching Protocols").
std::optional<int> statusCode(const Head& head);

}  // namespace lumora::http
