#pragma once

// Throw-away TLS material for local peers: a certificate authority made in
// memory at test time and a server certificate it signed. Nothing is written
// to disk and nothing outlives the process; clients trust the authority only
// when a test hands its certificate to them.

#include <string>
#include <vector>

namespace lumora::peers {

// What a TLS server presents: its certificate and private key, as PEM texts.
struct TLSIdentity {
    std::string certificatePEM;
    std::string privateKeyPEM;
};

struct TestCertificates {
    // The names the server certificate is valid for (its subjectAltName).
    struct Names {
        std::vector<std::string> dnsNames{"localhost"};
        std::vector<std::string> ipAddresses{"127.0.0.1"};
    };

    // The authority's certificate, for the client's trust store.
    std::string caCertificatePEM;
    // The server's certificate (signed by the authority) and key.
    TLSIdentity server;

    // A new authority and a server certificate for `names` (P-256 keys,
    // valid from an hour ago for a day). Throws std::invalid_argument for a
    // name that is not a plain host name or IP address, std::runtime_error
    // when OpenSSL fails.
    static TestCertificates generate(const Names& names);
    static TestCertificates generate() { return generate(Names{}); }
};

// The peers a verifying client must refuse, given the material it trusts:
// what the peer serves and the extra authority the client is handed (empty:
// none, the system's authorities only). For tables of client tests.
struct UntrustedPeer {
    std::string name;
    TLSIdentity served;
    std::string trustedCAPEM;
};
std::vector<UntrustedPeer> untrustedPeers(const TestCertificates& trusted);

}  // namespace lumora::peers
