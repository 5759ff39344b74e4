#pragma once

// The app's HTTP transport: QtNetwork (TLS through OpenSSL) on a thread of its
// own, behind http::Networking.
//
// - Callable from any thread; `perform` never blocks the caller: the exchange
//   runs on the session's thread and the awaiting task resumes on its own executor.
// - No cookies: none are stored and none are sent unless a request sets the
//   header itself.
// - Redirects are followed here (at most 10): never from https to http (the
//   3xx reply is returned instead), and "Authorization" and "Cookie" are
//   dropped when the redirect leaves the request's origin. A request asking
//   for `RedirectPolicy::sameOrigin` gets the 3xx reply instead of leaving it.
// - The request's `timeoutInterval` is the transfer timeout.
// - Replies larger than `maxReplyBytes` fail with URLError(dataLengthExceedsMaximum).
// - Cancelling the calling task aborts the exchange and throws CancellationError.
// - TLS: certificates and host names are always verified; a failed handshake
//   fails with URLError(secureConnectionFailed).
// - Logs name the failure kind and never a URL query or a header value.

#include <cstddef>
#include <memory>
#include <string>

#include "HTTP/Networking.h"

namespace lumora::platform {

struct HTTPSessionOptions {
    std::string label = "http-session";
    std::size_t maxReplyBytes = 32 * 1024 * 1024;
    // For tests against a local TLS peer: PEM certificates of authorities
    // trusted in addition to the system's. It only adds trust anchors;
    // verification of the chain and the host name stays on. Empty in the app.
    std::string additionalCACertificatesPEM;
};

class HTTPSession final : public http::Networking {
public:
    // Needs a QCoreApplication to exist. Throws std::invalid_argument when
    // `additionalCACertificatesPEM` is not empty and not PEM certificates.
    static std::shared_ptr<HTTPSession> make(HTTPSessionOptions options = {});

    // Aborts exchanges in flight (they fail with URLError(cancelled)) and joins the thread.
    ~HTTPSession() override;
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    concurrencykit::Task<http::NetworkResult> perform(http::URLRequest request) override;

    struct Impl;
    explicit HTTPSession(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform
