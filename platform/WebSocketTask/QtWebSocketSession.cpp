#include "WebSocketTask/QtWebSocketSession.h"

#include "TLSTrust/TLSTrust.h"

namespace lumora::platform {

QtWebSocketSession::QtWebSocketSession(WebSocketTask::Options options) : options_(std::move(options)) {
    // Checked here so that a bad bundle fails where it is given, not at each connection.
    (void)clientTLSConfiguration(options_.additionalCACertificatesPEM);
}

std::shared_ptr<QtWebSocketSession> QtWebSocketSession::shared() {
    static const std::shared_ptr<QtWebSocketSession> session = std::make_shared<QtWebSocketSession>();
    return session;
}

std::shared_ptr<websocket::WebSocketTransport> QtWebSocketSession::webSocketTask(
    const http::URLRequest& request, std::shared_ptr<websocket::WebSocketTransportDelegate> delegate) {
    return WebSocketTask::make(request, std::move(delegate), options_);
}

}  // namespace lumora::platform
