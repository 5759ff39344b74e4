#pragma once

// The background download service: file transfers that keep going without
// their caller and come back after a restart, told by their description.
//
// - Tasks start suspended; `resume` starts (or continues) them, `cancel`
//   ends them with URLError(cancelled).
// - The delegate's three events arrive one at a time, in order, on the
//   executor the session was made with; after `didFinishDownloading`
//   returns, the file it named is gone.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HTTP/HTTPURLResponse.h"

namespace lumora::platform {

enum class DownloadTaskState { running, suspended, canceling, completed };

struct DownloadTask {
    std::uint64_t identifier = 0;
    std::string taskDescription;
    std::string url;
    // The creator's hint; -1 when unknown.
    std::int64_t countOfBytesExpectedToReceive = -1;
    std::int64_t countOfBytesReceived = 0;
    DownloadTaskState state = DownloadTaskState::suspended;
    // The reply head, once one arrived.
    std::optional<http::HTTPURLResponse> response;
};

class DownloadDelegate {
public:
    virtual ~DownloadDelegate() = default;
    virtual void didWriteData(const DownloadTask& task, std::int64_t totalBytesWritten,
                              std::int64_t totalBytesExpectedToWrite) = 0;
    // `location` exists only while this runs.
    virtual void didFinishDownloading(const DownloadTask& task, const std::filesystem::path& location) = 0;
    // Null `error` on success.
    virtual void didComplete(const DownloadTask& task, std::exception_ptr error) = 0;
};

class DownloadSession {
public:
    virtual ~DownloadSession() = default;
    // Tasks not yet completed, oldest first.
    virtual std::vector<DownloadTask> tasks() const = 0;
    virtual DownloadTask createTask(std::string url, std::string description, std::int64_t expectedBytes) = 0;
    // Unknown identifiers are ignored.
    virtual void resume(std::uint64_t identifier) = 0;
    virtual void cancel(std::uint64_t identifier) = 0;
};

// Whether the failure means a full disk or a file that cannot be created or
// written: URLError cannotCreateFile / cannotWriteToFile, a system error
// ENOSPC or EDQUOT, or any of these nested inside the failure.
bool isStorageError(std::exception_ptr error);

}  // namespace lumora::platform
