#pragma once

// A web-socket endpoint on loopback for tests, on a thread of its own (so
// tests may block while it serves). What it does with a new connection is set
// by its behaviour: echo text and binary frames back, refuse the upgrade with
// an HTTP status, answer with a flawed upgrade, accept then drop the TCP
// connection, or accept then close with a close code; or a script plays a
// service over it (see Script). It records every upgrade request's header fields, and the
// frames, protocol pings and text pings it received. It serves plain ws, or
// wss with a given certificate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/tls/TestCertificates.h"

namespace lumora::peers {

class WebSocketPeer {
public:
    struct Behaviour {
        // wrongAccept and noUpgradeTokens answer 101 with a flawed head: a
        // Sec-WebSocket-Accept that is not the key's, or no Upgrade and
        // Connection fields; the connection then serves nothing.
        enum class Kind { echo, refuse, dropAfterOpen, closeAfterOpen, wrongAccept, noUpgradeTokens };
        Kind kind = Kind::echo;
        int status = 0;               // refuse: the HTTP status answered
        std::uint16_t closeCode = 1000;  // closeAfterOpen: the code sent
        std::string closeReason;

        static Behaviour echo() { return {}; }
        static Behaviour refuse(int status) { return {Kind::refuse, status, 1000, {}}; }
        static Behaviour dropAfterOpen() { return {Kind::dropAfterOpen, 0, 1000, {}}; }
        static Behaviour wrongAccept() { return {Kind::wrongAccept, 0, 1000, {}}; }
        static Behaviour noUpgradeTokens() { return {Kind::noUpgradeTokens, 0, 1000, {}}; }
        static Behaviour closeAfterOpen(std::uint16_t code, std::string reason = {}) {
            return {Kind::closeAfterOpen, 0, code, std::move(reason)};
        }
    };

    struct UpgradeRequest {
        std::string target;  // path and query
        std::vector<std::pair<std::string, std::string>> headers;
        // The first value under `name`, compared without regard to case.
        std::optional<std::string> header(const std::string& name) const;
    };

    // A message either way: a text or a binary frame's payload.
    struct Frame {
        bool binary = false;
        std::vector<std::uint8_t> payload;
    };
    using Reply = std::function<void(const Frame&)>;

    // A scripted endpoint in place of the echo, for peers that play a service
    // over this socket. Called on the peer's thread, never under its lock; it
    // must not call back into the peer (answer through `reply`).
    class Script {
    public:
        virtual ~Script() = default;
        // The HTTP status to refuse the upgrade with; nullopt accepts it.
        virtual std::optional<int> refusal(const UpgradeRequest&) { return std::nullopt; }
        // The upgrade (the request refusal() accepted) was answered; `reply`, during this call only, sends first frames.
        virtual void opened(const UpgradeRequest&, const Reply&) {}
        // A message arrived (it is recorded as well); `reply`, during this
        // call only, answers on its connection.
        virtual void received(const Frame& frame, const Reply& reply) = 0;
    };

    struct Options {
        // Serve wss with this certificate and key; plain ws when absent.
        std::optional<TLSIdentity> tls;
        // 0: a free port.
        std::uint16_t port = 0;
    };

    // Listens on 127.0.0.1 at `port` (a free one by default). Needs a
    // QCoreApplication. Throws std::invalid_argument when the TLS certificate
    // or key does not parse, std::runtime_error when the port is taken.
    explicit WebSocketPeer(Options options);
    WebSocketPeer() : WebSocketPeer(Options{}) {}
    ~WebSocketPeer();
    WebSocketPeer(const WebSocketPeer&) = delete;
    WebSocketPeer& operator=(const WebSocketPeer&) = delete;

    std::uint16_t port() const;
    // "ws://127.0.0.1:<port><path>", or "wss://..." when serving TLS.
    std::string url(const std::string& path = "/socket") const;

    // For connections from now on.
    void setBehaviour(Behaviour behaviour);
    // Aborts every open connection's TCP connection (no close frame).
    void dropConnections();
    // Sends a close frame with `code` on every open connection.
    void closeConnections(std::uint16_t code, const std::string& reason = {});
    // Sends a text frame on every open connection.
    void sendText(const std::string& text);
    // Sends raw bytes on every open connection (to test how clients take bad frames).
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    // Sends a binary frame on every open connection.
    void sendBinary(const std::vector<std::uint8_t>& payload);
    // For connections from now on, and messages from now on; nullptr echoes again.
    void setScript(std::shared_ptr<Script> script);

    std::vector<UpgradeRequest> upgradeRequests() const;
    std::vector<std::string> texts() const;
    std::vector<std::vector<std::uint8_t>> binaries() const;
    std::size_t pings() const;
    // Text frames holding exactly {"type": "ping"}.
    std::size_t textPings() const;
    std::vector<std::uint16_t> closeCodesReceived() const;
    std::size_t openConnections() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::peers
