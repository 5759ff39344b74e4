#pragma once

// The listening socket of the local peers. Without a TLS identity it is a
// plain QTcpServer; with one, every accepted connection is a QSslSocket in
// server mode whose handshake starts at once, so the peer reads and writes
// plain bytes either way. It counts the connections it accepted (those whose
// handshake the client then refuses included), so tests can tell how often a
// client tried.

#include <QSslConfiguration>
#include <QTcpServer>

#include <atomic>
#include <cstddef>
#include <optional>

#include "tests/peers/tls/TestCertificates.h"

namespace lumora::peers {

class PeerListener final : public QTcpServer {
public:
    // Throws std::invalid_argument when the identity's certificate or key does not parse.
    explicit PeerListener(const std::optional<TLSIdentity>& identity, QObject* parent = nullptr);

    bool isSecure() const noexcept { return tls_.has_value(); }
    // Any thread.
    std::size_t connectionsAccepted() const noexcept { return accepted_.load(); }

protected:
    void incomingConnection(qintptr handle) override;

private:
    std::optional<QSslConfiguration> tls_;
    std::atomic<std::size_t> accepted_{0};
};

}  // namespace lumora::peers
