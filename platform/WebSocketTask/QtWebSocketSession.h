#pragma once

#include <memory>

#include "WebSocket/WebSocketSession.h"
#include "WebSocketTask/WebSocketTask.h"

namespace lumora::platform {

// Makes WebSocketTasks; all of them run on the one web-socket thread of the
// process. Needs a QCoreApplication (or QApplication) for TLS.
class QtWebSocketSession final : public websocket::WebSocketSession {
public:
    // Throws std::invalid_argument when `options.additionalCACertificatesPEM`
    // is not empty and not PEM certificates.
    explicit QtWebSocketSession(WebSocketTask::Options options = {});

    // The process-wide session.
    static std::shared_ptr<QtWebSocketSession> shared();

    std::shared_ptr<websocket::WebSocketTransport> webSocketTask(
        const http::URLRequest& request, std::shared_ptr<websocket::WebSocketTransportDelegate> delegate) override;

private:
    WebSocketTask::Options options_;
};

}  // namespace lumora::platform
