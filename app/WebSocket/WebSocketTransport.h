#pragma once

// The platform's web-socket task as the connection logic needs it, and the
// callbacks the platform delivers about it. Any web-socket client offering
// these operations can carry a URLSessionWebSocket.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "HTTP/HTTPURLResponse.h"

namespace lumora::websocket {

class WebSocketTransport {
public:
    // Identity of the underlying platform task, compared with the one a callback names.
    using TaskIdentity = const void*;

    // One frame of the platform: text, data, or a kind the socket does not handle.
    struct Message {
        enum class Kind { text, data, unknown };
        Kind kind = Kind::unknown;
        std::string text;
        std::vector<std::uint8_t> data;

        static Message ofText(std::string text) { return {Kind::text, std::move(text), {}}; }
        static Message ofData(std::vector<std::uint8_t> data) { return {Kind::data, {}, std::move(data)}; }
        bool operator==(const Message&) const = default;
    };

    virtual ~WebSocketTransport() = default;

    // Starts the opening handshake.
    virtual void resume() = 0;
    // Closes with `closeCode` and optional reason bytes.
    virtual void cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason) = 0;
    // Sends one frame.
    virtual concurrencykit::Task<void> send(Message message) = 0;
    // Waits for the next frame; fails when the connection has ended (and with
    // CancellationError when the waiting task is cancelled).
    virtual concurrencykit::Task<Message> receive() = 0;
    // Sends a protocol ping; the pong, or its absence, is ignored.
    virtual void sendPing() = 0;
    virtual TaskIdentity task() const = 0;
};

// The platform's callbacks about a task, delivered on the platform's own thread.
class WebSocketTransportDelegate {
public:
    virtual ~WebSocketTransportDelegate() = default;

    // The opening handshake completed.
    virtual void didOpen(WebSocketTransport::TaskIdentity task, std::optional<std::string> protocol) = 0;
    // A close frame arrived.
    virtual void didClose(WebSocketTransport::TaskIdentity task, std::int64_t closeCode,
                          std::optional<std::vector<std::uint8_t>> reason) = 0;
    // The task ended: with the HTTP response of its opening (a refusal's
    // included) when there was one, and the error it ended with, if any.
    virtual void didComplete(WebSocketTransport::TaskIdentity task, std::optional<http::HTTPURLResponse> response,
                             std::exception_ptr error) = 0;
};

}  // namespace lumora::websocket
