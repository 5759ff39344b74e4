#pragma once

// What the app's TLS clients (HTTP session, web-socket task) trust: the
// system's certificate authorities, plus extra ones a test hands in so that
// it can talk to a local peer with a throw-away authority. There is no way to
// turn peer or host-name verification off here: an extra authority only adds
// to the trust store, and with none the configuration is the system default.

#include <QSslConfiguration>

#include <string>

namespace lumora::platform {

// The TLS configuration for client connections: certificates are verified
// (VerifyPeer) against the system's authorities and, when the text is not
// empty, those in `additionalCACertificatesPEM` (one or more PEM
// certificates). Throws std::invalid_argument when the text is not empty and
// does not consist of valid PEM certificates.
QSslConfiguration clientTLSConfiguration(const std::string& additionalCACertificatesPEM);

}  // namespace lumora::platform
