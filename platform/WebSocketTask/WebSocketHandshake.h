#pragma once

// The HTTP side of a web-socket opening (RFC 6455, section 4): the key and its
// accept value, and the check of the server's answer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HTTP/MessageHead.h"

namespace lumora::platform::websockethandshake {

// The head reader is HTTP's own; the opening uses it under these names.
inline constexpr std::size_t kMaxHeadSize = http::kMaxHeadSize;
using http::Head;
using http::headEnd;
using http::parseHead;
using http::statusCode;

std::string makeKey(const std::array<std::uint8_t, 16>& nonce);
// Base64 of the SHA-1 of the key followed by the protocol's GUID.
std::string acceptValue(std::string_view key);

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
