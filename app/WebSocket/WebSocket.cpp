/*
 * Wraps a socket for automatic reconnection unless it already is such a wrapper.
 */
#include "WebSocket/WebSocket.h"

#include "WebSocket/ReconnectingWebSocket.h"

namespace lumora::websocket {

std::shared_ptr<WebSocket> WebSocket::reconnecting(std::int64_t maxBufferSize, double baseBackoffDelay) {
    // The socket must already be owned by a shared_ptr; otherwise shared_from_this throws
    // bad_weak_ptr.
    std::shared_ptr<WebSocket> self = shared_from_this();
    if (std::dynamic_pointer_cast<ReconnectingWebSocket>(self)) return self;
    return ReconnectingWebSocket::make(std::move(self), maxBufferSize, baseBackoffDelay);
}

}  // namespace lumora::websocket
