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
#include <cstdint>
#include <filesystem>
#include <functional>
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

// A reply body streamed into a file instead of memory (no size cap; at most
// 4 MiB read ahead). The body goes to the file for every status: a 206 whose
// Content-Range starts at `resumeOffset` is appended after the file's first
// `resumeOffset` bytes; any other status rewrites the file from its start. A
// 206 elsewhere (or a 416 to a resumed request) is not written: the result
// says to start over. A GET over plain http is read by a thread of its own
// straight into the file, in blocks written past the page cache where the file
// system takes direct writes; other bodies (https, chunked) come through Qt.
struct FileDownload {
    std::filesystem::path file;
    std::uint64_t resumeOffset = 0;
    // Seconds the whole exchange may last; 0 or less: no limit. The request's
    // `timeoutInterval` stays the longest time without bytes.
    double resourceTimeout = 0;
    // The file's size after each chunk, and the reply's expected file size
    // (-1 when unknown). Runs on the thread that writes the file (the
    // session's, or the reader's own), one call at a time: keep it brief.
    std::function<void(std::uint64_t fileBytes, std::int64_t expectedFileBytes)> progress;
    // The head of the reply whose body goes to the file, before its first byte
    // (the session's thread, or the reader's).
    std::function<void(const http::HTTPURLResponse& response)> onResponse;
};

struct FileDownloadResult {
    http::HTTPURLResponse response;
    std::uint64_t fileBytes = 0;
    // The server answered a range other than the one asked for: nothing was written.
    bool restartNeeded = false;
};

class HTTPSession final : public http::Networking {
public:
    // Needs a QCoreApplication to exist; shuts down, as below, when it goes
    // (exchanges in flight may hold the session past it). Throws std::invalid_argument when
    // `additionalCACertificatesPEM` is not empty and not PEM certificates.
    static std::shared_ptr<HTTPSession> make(HTTPSessionOptions options = {});

    // Aborts exchanges in flight (they fail with URLError(cancelled)) and joins the thread.
    ~HTTPSession() override;
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    // Shuts down every live session at once, as the application object's
    // going does: the exit calls it before it waits for their last callbacks.
    static void shutDownAll();

    concurrencykit::Task<http::NetworkResult> perform(http::URLRequest request) override;

    // Fails like `perform`, and with URLError(cannotCreateFile) or
    // URLError(cannotWriteToFile) nesting the std::system_error when the file
    // cannot be opened or written.
    concurrencykit::Task<FileDownloadResult> download(http::URLRequest request, FileDownload target);

    struct Impl;
    explicit HTTPSession(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform
