#pragma once

#include <memory>

#include "HTTP/URLRequest.h"
#include "WebSocket/WebSocketTransport.h"

namespace lumora::websocket {

// The platform session web-socket tasks are made in.
class WebSocketSession {
public:
    virtual ~WebSocketSession() = default;

    // A new, not yet started task for `request` that reports to `delegate`
    // (held by the task until it ends).
    virtual std::shared_ptr<WebSocketTransport> webSocketTask(const http::URLRequest& request,
                                                              std::shared_ptr<WebSocketTransportDelegate> delegate) = 0;
};

}  // namespace lumora::websocket
