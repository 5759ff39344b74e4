/*
 * Makes a throw-away certificate authority and a server certificate signed by it, entirely in
 * memory, and returns them as PEM texts. generate first checks the requested names and joins them
 * into one extension text, then builds the self-signed authority, and last the server certificate,
 * which takes its issuer name and key identifier from the authority. Failures of OpenSSL end in
 * fail, which throws; the owning pointers free whatever was built up to then. Refused names throw
 * before any key is made.
 */
#include "tests/peers/tls/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace lumora::peers {

namespace {

// The free function is a template argument, so the smart pointer stores no deleter of its own. It
// must return void: BIO_free returns int and would not fit, BIO_free_all does.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Names the OpenSSL error queue's oldest entry; never key or certificate bytes.
[[noreturn]] void fail(const char* step) {
    const unsigned long code = ERR_get_error();
    char text[256] = "no OpenSSL error";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    // Entries left in the queue would be the oldest ones at the next failure, and that failure
    // would then report the wrong cause.
    ERR_clear_error();
    throw std::runtime_error(std::string("test certificates: ") + step + " failed: " + text);
}

// For calls that return a status. Any positive result passes, because X509_sign returns the
// signature's size rather than 1. Calls that return a pointer are tested where they are made.
void check(int result, const char* step) {
    if (result <= 0) fail(step);
}

// The name is pasted into the text of the subjectAltName extension, so the characters with a
// meaning there must not get through: "a,DNS:evil.test" is refused for its comma and colon instead
// of adding a second name.
bool isHostName(const std::string& name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

bool isIPAddress(const std::string& text) {
    // a2i_IPADDRESS parses IPv4 and IPv6 literals.
    ASN1_OCTET_STRING* parsed = a2i_IPADDRESS(text.c_str());
    // A refused literal leaves an entry in the error queue, which a later fail would report as its
    // own cause.
    if (!parsed) {
        ERR_clear_error();
        return false;
    }
    ASN1_OCTET_STRING_free(parsed);
    return true;
}

Key newKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) fail("key generation");
    return key;
}

// The context supplies what some values are derived from: "hash" is computed from the
// certificate's public key, and "keyid:always" copies the issuer's subject key identifier. The key
// must therefore be set, and the issuer must have its identifier, before those are added. The
// authority passes itself as issuer. X509_add_ext stores a copy, so the local extension is freed
// here.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension) fail("certificate extension");
    check(X509_add_ext(certificate, extension.get(), -1), "adding an extension");
}

// Leaves the issuer, the extensions and the signature to the caller. The certificate takes its own
// reference to the key, so the caller keeps ownership of the one it passed.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName) {
    Certificate certificate(X509_new());
    if (!certificate) fail("certificate allocation");
    check(X509_set_version(certificate.get(), X509_VERSION_3), "version");
    // A random 127-bit serial keeps certificates of different runs apart.
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    if (!serial) fail("serial allocation");
    // 127 bits fit in 16 bytes with the sign bit clear, so the serial is never negative and stays
    // below the 20 bytes that X.509 allows.
    check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
    if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()))) fail("serial");
    // An hour of slack either side of now tolerates clock skew between the two ends.
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)) fail("validity");
    if (!X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600)) fail("validity");
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Lumora tests"), -1, -1, 0),
          "subject");
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "subject");
    check(X509_set_pubkey(certificate.get(), key), "public key");
    return certificate;
}

std::string certificatePEM(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio) fail("buffer");
    check(PEM_write_bio_X509(bio.get(), certificate), "PEM encoding");
    char* data = nullptr;
    // The pointer leads into the buffer of the BIO, which has no terminating zero and is freed on
    // return, so the text is copied out by its size.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The null cipher and passphrase arguments write the key unencrypted, so a reader needs no
// passphrase.
std::string privateKeyPEM(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio) fail("buffer");
    // The traditional form ("EC PRIVATE KEY") is read by every TLS stack.
    check(PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
          "key PEM encoding");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates TestCertificates::generate(const Names& names) {
    std::string alternativeNames;
    for (const auto& name : names.dnsNames) {
        if (!isHostName(name)) throw std::invalid_argument("test certificates: not a host name");
        alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + name;
    }
    for (const auto& address : names.ipAddresses) {
        // A comma would start another name in the extension's text form.
        if (address.find(',') != std::string::npos || !isIPAddress(address)) {
            throw std::invalid_argument("test certificates: not an IP address");
        }
        alternativeNames += (alternativeNames.empty() ? "IP:" : ",IP:") + address;
    }
    // Also what makes ipAddresses.front() valid below: with no DNS names, there is at least one
    // address.
    if (alternativeNames.empty()) throw std::invalid_argument("test certificates: no server name");

    const Key authorityKey = newKey();
    const Certificate authority = newCertificate(authorityKey.get(), "Lumora throw-away test CA");
    // Issuer and subject are the same name, which makes this a self-issued root. With pathlen:0 it
    // can sign server certificates, but no further authority below it.
    check(X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get())), "issuer");
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    // The signature covers the names, the key and the extensions, so it has to come last; a change
    // after it would make the certificate invalid.
    check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()), "signing the authority");

    const Key serverKey = newKey();
    const std::string commonName = names.dnsNames.empty() ? names.ipAddresses.front() : names.dnsNames.front();
    const Certificate server = newCertificate(serverKey.get(), commonName);
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get())), "issuer");
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_subject_key_identifier, "hash");
    // Needs the authority's subject key identifier, which was added above.
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, alternativeNames);
    check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()), "signing the server certificate");

    TestCertificates result;
    result.caCertificatePEM = certificatePEM(authority.get());
    result.server.certificatePEM = certificatePEM(server.get());
    result.server.privateKeyPEM = privateKeyPEM(serverKey.get());
    return result;
}

// The first two rows serve the trusted identity and withhold or swap the authority, so the chain
// fails. The third hands over the very authority that signed the served certificate, so the chain
// holds and only the name can cause the refusal.
std::vector<UntrustedPeer> untrustedPeers(const TestCertificates& trusted) {
    const TestCertificates otherAuthority = TestCertificates::generate();
    // Signed by the trusted authority, but for a name the client does not use.
    const TestCertificates misnamed = TestCertificates::generate({{"peer.test"}, {}});
    return {
        {"no extra authority", trusted.server, ""},
        {"another authority", trusted.server, otherAuthority.caCertificatePEM},
        {"another host name", misnamed.server, misnamed.caCertificatePEM},
    };
}

}  // namespace lumora::peers
