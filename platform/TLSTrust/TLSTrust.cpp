#include "TLSTrust/TLSTrust.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslSocket>

#include <stdexcept>

namespace lumora::platform {

namespace {

qsizetype countOf(const QByteArray& text, const QByteArray& marker) {
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(marker); at != -1; at = text.indexOf(marker, at + marker.size())) ++count;
    return count;
}

}  // namespace

QSslConfiguration clientTLSConfiguration(const std::string& additionalCACertificatesPEM) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (additionalCACertificatesPEM.empty()) return configuration;

    const QByteArray text = QByteArray::fromStdString(additionalCACertificatesPEM);
    const QList<QSslCertificate> extra = QSslCertificate::fromData(text, QSsl::Pem);
    // Every block must parse: a half-read bundle would trust less than the caller meant, silently.
    const qsizetype blocks = countOf(text, "-----BEGIN CERTIFICATE-----");
    bool valid = !extra.isEmpty() && extra.size() == blocks;
    for (const QSslCertificate& certificate : extra) valid = valid && !certificate.isNull();
    if (!valid) throw std::invalid_argument("the additional CA certificates are not valid PEM certificates");

    // Setting CA certificates replaces the system's on-demand trust store, so
    // the system's authorities are listed explicitly and the extra ones added.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return configuration;
}

}  // namespace lumora::platform
