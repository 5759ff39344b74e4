#pragma once

// The one interface through which a call talks to the conversation service.
// A connection serves one call: it is started once, read through its two
// streams (which never fail: a lost link is an event), and stopped at the end.
// Both streams exist from construction, so a caller may subscribe before
// `start()`; each read of `events()`/`messages()` is a new subscription that
// receives what is emitted from then on.

#include <optional>
#include <string>
#include <string_view>

#include "ConcurrencyKit/Task.h"
#include "Images/CompressedImage.h"
#include "Socket/ClientMessage.h"
#include "Socket/ServerMessage.h"
#include "WebSocket/AnyAsyncSequence.h"
#include "WebSocket/WebSocketEvent.h"

namespace lumora::socket {

enum class VisualKind { screenshot, camera };

const char* toString(VisualKind kind) noexcept;

class Connection {
public:
    virtual ~Connection() = default;

    virtual websocket::AnyAsyncSequence<websocket::WebSocketEvent> events() = 0;
    virtual websocket::AnyAsyncSequence<ServerMessage> messages() = 0;
    // The remote session's identifier once announced; safe from any thread.
    virtual std::optional<std::string> sessionId() const = 0;

    // Opens the connection; throws the implementation's failure.
    virtual concurrencykit::Task<void> start() = 0;
    // Closes the connection and ends its work; never fails.
    virtual concurrencykit::Task<void> stop() = 0;
    // Delivers one message; a throw means it was not sent.
    virtual concurrencykit::Task<void> send(ClientMessage message) = 0;
    // Delivers one picture; `respond` false attaches it without asking for an
    // answer.
    virtual concurrencykit::Task<void> sendVisual(images::CompressedImage image, VisualKind kind, bool respond) = 0;
};

}  // namespace lumora::socket
