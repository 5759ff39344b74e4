#pragma once

// What a web socket reports about its connection. Plain values: freely copied
// and handed between threads.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumora::websocket {

// A connection attempt began (the opening handshake started).
struct Connecting {
    bool operator==(const Connecting&) const = default;
};

// The opening handshake completed; messages can be sent.
struct Connected {
    bool operator==(const Connected&) const = default;
};

struct TextMessage {
    std::string text;
    bool operator==(const TextMessage&) const = default;
};

struct DataMessage {
    std::vector<std::uint8_t> data;
    bool operator==(const DataMessage&) const = default;
};

// An established connection ended without a local request. `error` is the
// transport's completion error (null when it ended without one); `closeCode`
// the code of the peer's close frame on this connection, if one arrived.
struct Disconnect {
    std::exception_ptr error;
    std::optional<std::int64_t> closeCode;
    bool operator==(const Disconnect&) const = default;
};

// A reconnecting socket began to restore its connection.
struct ReconnectStart {
    bool operator==(const ReconnectStart&) const = default;
};

// The restoration finished: restored with the held messages sent, or given up.
struct ReconnectEnd {
    bool success = false;
    bool operator==(const ReconnectEnd&) const = default;
};

// Consumers test for the records they handle (std::get_if) and ignore the rest.
using WebSocketEvent =
    std::variant<Connecting, Connected, TextMessage, DataMessage, Disconnect, ReconnectStart, ReconnectEnd>;

// A short text for logs and test output; never includes message contents.
std::string describe(const WebSocketEvent& event);

}  // namespace lumora::websocket
