#pragma once

// The download service over our HTTP session. Unfinished tasks are kept in a
// journal ("<identifier>.json") beside their partial files
// ("<identifier>-<task>.partial") in the folder the creator names; a new
// session for the same identifier and folder lists them again, suspended,
// with the bytes already on disk, and `resume` continues them with
// "Range: bytes=N-" and "If-Range". A reply that does not continue the file
// (200, or a 206 from elsewhere) starts it over.
//
// At most `maxConcurrentTransfers` run at once (the others wait their turn);
// a transfer without bytes for `idleTimeout` seconds fails with
// URLError(timedOut), as does one lasting longer than `resourceTimeout`.
// Failed and cancelled transfers lose their partial file.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "BackgroundDownload/DownloadSession.h"
#include "ConcurrencyKit/Executor.h"
#include "HTTPSession/HTTPSession.h"

namespace lumora::platform {

struct HTTPDownloadSessionOptions {
    std::string identifier;
    std::filesystem::path directory;
    std::shared_ptr<HTTPSession> http;
    std::shared_ptr<DownloadDelegate> delegate;
    std::shared_ptr<concurrencykit::Executor> delegateExecutor;
    std::size_t maxConcurrentTransfers = 4;
    double idleTimeout = 60;
    double resourceTimeout = 86'400;
};

class HTTPDownloadSession final : public DownloadSession {
public:
    // Creates the folder when needed. A journal that cannot be read is
    // discarded with every partial file of the identifier (logged). Throws
    // std::invalid_argument for a missing HTTP session, delegate or executor,
    // or an identifier that is not a plain file name; std::system_error when
    // the folder cannot be made.
    static std::shared_ptr<HTTPDownloadSession> make(HTTPDownloadSessionOptions options);
    ~HTTPDownloadSession() override;

    std::vector<DownloadTask> tasks() const override;
    DownloadTask createTask(std::string url, std::string description, std::int64_t expectedBytes) override;
    void resume(std::uint64_t identifier) override;
    void cancel(std::uint64_t identifier) override;

    std::filesystem::path journalFile() const;

    struct State;
    explicit HTTPDownloadSession(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumora::platform
