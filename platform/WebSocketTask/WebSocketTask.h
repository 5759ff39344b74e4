#pragma once

// The platform web-socket task: one client connection (RFC 6455 over TCP, or
// TLS for wss) driven on the process's web-socket thread, a Qt event loop of
// its own. The opening is handled here rather than by QWebSocket so that a
// refused upgrade's HTTP status and header fields reach the completion
// callback. Frames from the server are checked strictly (masking, opcodes,
// control-frame rules, close codes, UTF-8 text) and capped in size; a
// violation ends the connection with an error, never a crash.

#include <cstddef>
#include <memory>
#include <string>

#include "HTTP/URLRequest.h"
#include "WebSocket/WebSocketTransport.h"
#include "WebSocketTask/WebSocketFraming.h"

namespace lumora::platform {

class WebSocketTask final : public websocket::WebSocketTransport {
    struct Token {};

public:
    struct Options {
        // Largest message (all fragments together) accepted from the server or sent.
        std::size_t maxMessageSize = websocketframing::kDefaultMaxMessageSize;
        // How long a close handshake we started may wait for the server.
        double closeTimeout = 5;
        // For tests against a local wss peer: PEM certificates of authorities
        // trusted in addition to the system's. It only adds trust anchors;
        // verification of the chain and the host name stays on. Empty in the app.
        std::string additionalCACertificatesPEM;
    };

    // Throws std::invalid_argument when `options.additionalCACertificatesPEM`
    // is not empty and not PEM certificates.
    static std::shared_ptr<WebSocketTask> make(http::URLRequest request,
                                               std::shared_ptr<websocket::WebSocketTransportDelegate> delegate,
                                               Options options);
    static std::shared_ptr<WebSocketTask> make(http::URLRequest request,
                                               std::shared_ptr<websocket::WebSocketTransportDelegate> delegate) {
        return make(std::move(request), std::move(delegate), Options{});
    }

    WebSocketTask(Token, http::URLRequest request, std::shared_ptr<websocket::WebSocketTransportDelegate> delegate,
                  Options options);
    ~WebSocketTask() override;
    WebSocketTask(const WebSocketTask&) = delete;
    WebSocketTask& operator=(const WebSocketTask&) = delete;

    void resume() override;
    void cancel(std::int64_t closeCode, std::optional<std::vector<std::uint8_t>> reason) override;
    concurrencykit::Task<void> send(Message message) override;
    concurrencykit::Task<Message> receive() override;
    void sendPing() override;
    TaskIdentity task() const override { return this; }

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform
