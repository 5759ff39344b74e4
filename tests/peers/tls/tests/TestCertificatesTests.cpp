// The generated certificates checked by OpenSSL alone, so a fault in making
// them shows here rather than as a puzzling handshake failure in a client test.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "tests/peers/tls/TestCertificates.h"

namespace lumora::peers {
namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Gives null when the text holds no readable certificate. The BIO reads the caller's string in
// place, without a copy, which is fine as both end their use within the call.
Certificate parse(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// An empty member means that verify does not check that kind of name, so each case fills in just
// one.
struct Target {
    std::string host;
    std::string ip;
};

// X509_V_OK when `leaf` verifies against `authority` as a TLS server certificate for the target.
int verify(const std::string& authority, const std::string& leaf, const Target& target) {
    const Certificate ca = parse(authority);
    const Certificate server = parse(leaf);
    // X509_V_OK is 0, so -1 counts as not verified and cannot be mistaken for success.
    if (!ca || !server) return -1;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // The store takes its own reference; ca still releases its own at the end.
    X509_STORE_add_cert(store.get(), ca.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // Must come before the parameters are fetched, as they belong to the initialised context. No
    // intermediate certificates are passed, so the authority itself has to be the leaf's issuer.
    X509_STORE_CTX_init(context.get(), store.get(), server.get(), nullptr);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // Makes the key usage extensions count too: a certificate whose extended usage lacks
    // serverAuth would fail.
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    if (!target.host.empty()) X509_VERIFY_PARAM_set1_host(parameters, target.host.c_str(), 0);
    if (!target.ip.empty()) X509_VERIFY_PARAM_set1_ip_asc(parameters, target.ip.c_str());
    const int ok = X509_verify_cert(context.get());
    const int error = X509_STORE_CTX_get_error(context.get());
    // A failed verification can leave errors queued, and a later failure in generate would report
    // the oldest of them.
    ERR_clear_error();
    return ok == 1 ? X509_V_OK : error;
}

TEST(TestCertificates, TheServerCertificateVerifiesOnlyForItsNamesAndItsAuthority) {
    const TestCertificates certificates = TestCertificates::generate();
    const TestCertificates other = TestCertificates::generate();
    EXPECT_NE(certificates.caCertificatePEM, other.caCertificatePEM);
    EXPECT_NE(certificates.server.privateKeyPEM.find("PRIVATE KEY"), std::string::npos);

    struct Case {
        const char* name;
        // Refers to texts in certificates and other, which outlive the table.
        const std::string& authority;
        Target target;
        bool verifies;
    };
    const Case cases[] = {
        {"localhost", certificates.caCertificatePEM, {"localhost", ""}, true},
        {"127.0.0.1", certificates.caCertificatePEM, {"", "127.0.0.1"}, true},
        {"another host", certificates.caCertificatePEM, {"example.test", ""}, false},
        {"another address", certificates.caCertificatePEM, {"", "127.0.0.2"}, false},
        {"another authority", other.caCertificatePEM, {"localhost", ""}, false},
    };
    // The served certificate stays the same; only the authority or the target varies. The
    // comparison asks whether it verifies, not which error a refusal gives.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify(c.authority, certificates.server.certificatePEM, c.target) == X509_V_OK, c.verifies);
    }

    // The key is the certificate's own.
    const Certificate server = parse(certificates.server.certificatePEM);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(certificates.server.privateKeyPEM.data(), static_cast<int>(certificates.server.privateKeyPEM.size())),
        BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                           EVP_PKEY_free);
    ASSERT_TRUE(server && key);
    // Compares the public halves, so a valid key that belongs to another certificate would fail
    // here.
    EXPECT_EQ(X509_check_private_key(server.get(), key.get()), 1);
}

TEST(TestCertificates, OtherNamesAreHonouredAndBadOnesRefused) {
    // Names given here replace the defaults rather than add to them, which is why localhost is
    // refused below.
    const auto named = TestCertificates::generate({{"peer.test"}, {"::1"}});
    EXPECT_EQ(verify(named.caCertificatePEM, named.server.certificatePEM, {"peer.test", ""}), X509_V_OK);
    EXPECT_EQ(verify(named.caCertificatePEM, named.server.certificatePEM, {"", "::1"}), X509_V_OK);
    EXPECT_NE(verify(named.caCertificatePEM, named.server.certificatePEM, {"localhost", ""}), X509_V_OK);

    // The first row empties both default lists, leaving no name at all. The two rows with commas
    // would add a second name if they were pasted in unchecked.
    const TestCertificates::Names bad[] = {
        {{}, {}},
        {{"a,DNS:evil.test"}, {}},
        {{"bad name"}, {}},
        {{""}, {}},
        {{}, {"127.0.0.1,DNS:evil.test"}},
        {{}, {"not-an-address"}},
    };
    for (const auto& names : bad) EXPECT_THROW(TestCertificates::generate(names), std::invalid_argument);
}

}  // namespace
}  // namespace lumora::peers
