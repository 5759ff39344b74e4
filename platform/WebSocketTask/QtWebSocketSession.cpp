#include "WebSocketTask/QtWebSocketSession.h"

namespace lumora::platform {

std::shared_ptr<QtWebSocketSession> QtWebSocketSession::shared() {
    static const std::shared_ptr<QtWebSocketSession> session = std::make_shared<QtWebSocketSession>();
    return session;
}

std::shared_ptr<websocket::WebSocketTransport> QtWebSocketSession::webSocketTask(
    const http::URLRequest& request, std::shared_ptr<websocket::WebSocketTransportDelegate> delegate) {
    return WebSocketTask::make(request, std::move(delegate), options_);
}

}  // namespace lumora::platform
