/*
 * Builds the server's TLS configuration once, in the constructor, so a bad identity throws before
 * any client connects, and gives that configuration to the socket of each later connection.
 */
#include "tests/peers/tls/PeerListener.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace lumora::peers {

namespace {

QSslConfiguration serverConfiguration(const TLSIdentity& identity) {
    const QSslCertificate certificate(QByteArray::fromStdString(identity.certificatePEM), QSsl::Pem);
    if (certificate.isNull()) throw std::invalid_argument("the peer's TLS certificate does not parse");
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the PEM does not match it, so EC is
    // tried first and RSA only if that fails.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        key = QSslKey(QByteArray::fromStdString(identity.privateKeyPEM), algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) break;
    }
    if (key.isNull()) throw std::invalid_argument("the peer's TLS private key does not parse");
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The peers do not ask clients for certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace

PeerListener::PeerListener(const std::optional<TLSIdentity>& identity, QObject* parent) : QTcpServer(parent) {
    if (identity) tls_ = serverConfiguration(*identity);
}

void PeerListener::incomingConnection(qintptr handle) {
    // Counted before the socket exists, so a descriptor that setSocketDescriptor refuses counts as
    // well.
    ++accepted_;
    if (!tls_) {
        QTcpServer::incomingConnection(handle);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The handshake uses the certificate and key, so they must be set before encryption starts.
    // The socket is queued without waiting for the handshake to finish.
    socket->setSslConfiguration(*tls_);
    socket->startServerEncryption();
    addPendingConnection(socket);
}

}  // namespace lumora::peers
