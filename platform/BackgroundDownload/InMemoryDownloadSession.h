#pragma once

// A download service that a test drives by hand: tasks are kept in memory,
// and the test says when bytes arrive, when a reply finishes (with its status
// and body) and when a transfer fails. Events reach the delegate one at a
// time, in order, on the executor given, as the real service delivers them.
// Tasks "kept from an earlier run" are added with `restore`.

#include <cstdint>
#include <exception>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BackgroundDownload/DownloadSession.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::platform {

class InMemoryDownloadSession final : public DownloadSession, public std::enable_shared_from_this<InMemoryDownloadSession> {
    struct Token {};

public:
    // Finished bodies are written to files in `scratch` for the delegate.
    static std::shared_ptr<InMemoryDownloadSession> make(std::shared_ptr<DownloadDelegate> delegate,
                                                         std::shared_ptr<concurrencykit::Executor> executor,
                                                         std::filesystem::path scratch);
    InMemoryDownloadSession(Token, std::shared_ptr<DownloadDelegate> delegate,
                            std::shared_ptr<concurrencykit::Executor> executor, std::filesystem::path scratch);

    std::vector<DownloadTask> tasks() const override;
    DownloadTask createTask(std::string url, std::string description, std::int64_t expectedBytes) override;
    void resume(std::uint64_t identifier) override;
    // Delivers didComplete with URLError(cancelled).
    void cancel(std::uint64_t identifier) override;

    // A suspended task as if kept from an earlier run, with bytes already received.
    DownloadTask restore(std::string description, std::int64_t receivedBytes, std::string url = {});

    // Driving a task (by its description; the newest such task):
    void write(const std::string& description, std::int64_t totalBytes);
    // didFinishDownloading with the body in a temporary file (gone afterwards),
    // then didComplete without error.
    void finish(const std::string& description, int status, const std::string& body);
    void fail(const std::string& description, std::exception_ptr error);

    // "create <description>", "resume <description>", "cancel <description>".
    std::vector<std::string> calls() const;
    std::vector<std::string> takeCalls();

private:
    DownloadTask* find(const std::string& description);
    // Under the lock.
    DownloadTask add(std::string url, std::string description, std::int64_t expectedBytes, std::int64_t receivedBytes);
    void deliver(std::function<void(DownloadDelegate&)> event);

    // Kept alive by the session, as the system's session keeps its delegate.
    const std::shared_ptr<DownloadDelegate> delegate_;
    const std::shared_ptr<concurrencykit::Executor> executor_;
    const std::filesystem::path scratch_;
    mutable std::mutex mutex_;
    std::uint64_t nextIdentifier_ = 1;
    std::uint64_t nextFile_ = 1;
    std::vector<DownloadTask> tasks_;
    std::vector<std::string> calls_;
};

}  // namespace lumora::platform
