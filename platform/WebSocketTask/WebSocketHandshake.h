#pragma once

// The HTTP side of a web-socket opening (RFC 6455, section 4): the key and its
// accept value, and a strict parser of a request or response head.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform::websockethandshake {

// Largest head (status or request line plus header fields) either side reads.
inline constexpr std::size_t kMaxHeadSize = 16 * 1024;

std::string makeKey(const std::array<std::uint8_t, 16>& nonce);
// Base64 of the SHA-1 of the key followed by the protocol's GUID.
std::string acceptValue(std::string_view key);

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

// What a client makes of the server's answer to its opening request.
struct ServerAnswer {
    enum class Verdict {
        upgraded,        // 101 with the upgrade tokens and the accept value of our key
        refused,         // any other status
        invalidUpgrade,  // 101 without "Upgrade: websocket", "Connection: upgrade" or the right accept value
        malformed,       // not an HTTP response head
    };
    Verdict verdict = Verdict::malformed;
    // The parsed head; absent only when malformed.
    std::optional<Head> head;
    int status = 0;
};

// Checks a response head (without its final blank line) against the
// `Sec-WebSocket-Key` the client sent (RFC 6455, section 4.1).
ServerAnswer checkServerAnswer(std::string_view headText, std::string_view key);

}  // namespace lumora::platform::websockethandshake
