#pragma once

// The one contract of a long-lived, two-way message connection. Every
// implementation is a serial actor: its operations run one at a time on the
// socket's own executor and may be awaited from any thread; while one is
// suspended (waiting for the network) others may run.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "WebSocket/AnyAsyncSequence.h"
#include "WebSocket/WebSocketEvent.h"
#include "WebSocket/WebSocketMessage.h"

namespace lumora::websocket {

class WebSocket : public std::enable_shared_from_this<WebSocket> {
public:
    using Headers = std::map<std::string, std::string>;

    virtual ~WebSocket() = default;

    // A new iteration of the socket's events: everything emitted from this call
    // on, in order, never what came before. The socket never finishes it; it
    // ends when the iterating task is cancelled (or the value is released).
    virtual AnyAsyncSequence<WebSocketEvent> events() = 0;

    // Opens the connection with `headers` set on the opening request (each
    // replacing a field of the same name). Returns once open, at once when it
    // already is. Fails with the implementation's failure, or with
    // CancellationError when a disconnect overtakes the attempt.
    virtual concurrencykit::Task<void> connect(Headers headers) = 0;

    // Ends the connection, sending `reason` UTF-8 encoded in the close frame.
    // Returns once it has ended, at once when none is open. Never fails.
    virtual concurrencykit::Task<void> disconnect(std::optional<std::string> reason) = 0;

    // Sends one message. Fails when no connection is open or the transport fails.
    virtual concurrencykit::Task<void> send(WebSocketMessage message) = 0;

    // Where the socket connects to, when it knows (the absolute URL text).
    // Wrappers report their upstream's. Used to vet where credentials may go.
    virtual std::optional<std::string> url() const { return std::nullopt; }

    // `connect(headers)` with no headers.
    concurrencykit::Task<void> connect() { return connect(Headers{}); }
    // `disconnect(reason)` with no reason.
    concurrencykit::Task<void> disconnect() { return disconnect(std::nullopt); }

    // This socket with automatic reconnection around it: a new
    // ReconnectingWebSocket each time, or this socket itself (arguments
    // ignored) when it already is one.
    std::shared_ptr<WebSocket> reconnecting(std::int64_t maxBufferSize, double baseBackoffDelay);
};

}  // namespace lumora::websocket
