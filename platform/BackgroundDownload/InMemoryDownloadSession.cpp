/*
 * Plays the part of a download service without a network: tasks sit in a vector, and write, finish
 * and fail move them along by description. Each of these changes the task under the mutex, takes a
 * copy and, with the mutex released, hands an event with that copy to the executor. Ended tasks
 * stay in the vector marked completed, and lookups and listings pass over them. The calls made
 * through createTask, resume and cancel are logged as text for a test to compare.
 */
#include "BackgroundDownload/InMemoryDownloadSession.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "HTTP/URLError.h"

namespace lumora::platform {

namespace fs = std::filesystem;

std::shared_ptr<InMemoryDownloadSession> InMemoryDownloadSession::make(std::shared_ptr<DownloadDelegate> delegate,
                                                                       std::shared_ptr<concurrencykit::Executor> executor,
                                                                       fs::path scratch) {
    // make_shared needs a public constructor; the private Token type in its parameters points
    // callers to make.
    return std::make_shared<InMemoryDownloadSession>(Token{}, std::move(delegate), std::move(executor),
                                                     std::move(scratch));
}

InMemoryDownloadSession::InMemoryDownloadSession(Token, std::shared_ptr<DownloadDelegate> delegate,
                                                 std::shared_ptr<concurrencykit::Executor> executor, fs::path scratch)
    : delegate_(std::move(delegate)), executor_(std::move(executor)), scratch_(std::move(scratch)) {}

std::vector<DownloadTask> InMemoryDownloadSession::tasks() const {
    std::lock_guard lock(mutex_);
    std::vector<DownloadTask> open;
    for (const auto& task : tasks_) {
        if (task.state != DownloadTaskState::completed) open.push_back(task);
    }
    return open;
}

DownloadTask InMemoryDownloadSession::createTask(std::string url, std::string description, std::int64_t expectedBytes) {
    std::lock_guard lock(mutex_);
    calls_.push_back("create " + description);
    return add(std::move(url), std::move(description), expectedBytes, 0);
}

// Not logged in calls_, so a test that sets up earlier tasks sees only what the code under test
// did.
DownloadTask InMemoryDownloadSession::restore(std::string description, std::int64_t receivedBytes, std::string url) {
    std::lock_guard lock(mutex_);
    return add(std::move(url), std::move(description), -1, receivedBytes);
}

DownloadTask InMemoryDownloadSession::add(std::string url, std::string description, std::int64_t expectedBytes,
                                          std::int64_t receivedBytes) {
    DownloadTask task;
    task.identifier = nextIdentifier_++;
    task.taskDescription = std::move(description);
    task.url = std::move(url);
    task.countOfBytesExpectedToReceive = expectedBytes;
    task.countOfBytesReceived = receivedBytes;
    // May reallocate the vector, so a pointer from find holds only while the lock is held; callers
    // get a copy.
    tasks_.push_back(task);
    return task;
}

void InMemoryDownloadSession::resume(std::uint64_t identifier) {
    std::lock_guard lock(mutex_);
    for (auto& task : tasks_) {
        // A resume of a running, completed or unknown task changes nothing and is not logged, so
        // "resume a" appears once for two calls in a row.
        if (task.identifier == identifier && task.state == DownloadTaskState::suspended) {
            task.state = DownloadTaskState::running;
            calls_.push_back("resume " + task.taskDescription);
        }
    }
}

void InMemoryDownloadSession::cancel(std::uint64_t identifier) {
    DownloadTask cancelled;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(tasks_.begin(), tasks_.end(),
                                  [&](const DownloadTask& task) { return task.identifier == identifier; });
        // A second cancel, or one after the task ended, stops here, so the delegate gets one
        // didComplete and the log one entry.
        if (found == tasks_.end() || found->state == DownloadTaskState::completed) return;
        calls_.push_back("cancel " + found->taskDescription);
        found->state = DownloadTaskState::completed;
        cancelled = *found;
    }
    deliver([cancelled](DownloadDelegate& delegate) {
        delegate.didComplete(cancelled, std::make_exception_ptr(http::URLError(http::URLError::Code::cancelled)));
    });
}

// Under the lock. Searches from the back, so of two open tasks called "a" the later one is found;
// once that is completed, the earlier one is. Suspended tasks match too, so a test can drive a
// task that was not resumed.
DownloadTask* InMemoryDownloadSession::find(const std::string& description) {
    for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) {
        if (it->taskDescription == description && it->state != DownloadTaskState::completed) return &*it;
    }
    return nullptr;
}

void InMemoryDownloadSession::write(const std::string& description, std::int64_t totalBytes) {
    DownloadTask snapshot;
    {
        std::lock_guard lock(mutex_);
        auto* task = find(description);
        if (!task) return;
        // `totalBytes` is the total so far and replaces the count: writes of 10 and then 25 leave
        // 25, not 35.
        task->countOfBytesReceived = totalBytes;
        snapshot = *task;
    }
    deliver([snapshot, totalBytes](DownloadDelegate& delegate) {
        delegate.didWriteData(snapshot, totalBytes, snapshot.countOfBytesExpectedToReceive);
    });
}

// The status only goes into the response: a 404 also gives didFinishDownloading and a didComplete
// without error, so it is for the delegate to look at the status. The received count becomes the
// size of the body, whatever write set before.
void InMemoryDownloadSession::finish(const std::string& description, int status, const std::string& body) {
    DownloadTask snapshot;
    fs::path file;
    {
        std::lock_guard lock(mutex_);
        auto* task = find(description);
        if (!task) return;
        task->countOfBytesReceived = static_cast<std::int64_t>(body.size());
        task->response = http::HTTPURLResponse{status, task->url, {}};
        task->state = DownloadTaskState::completed;
        snapshot = *task;
        // Numbered under the lock, so two finishes do not share a file even when their tasks have
        // the same description.
        file = scratch_ / ("finished-" + std::to_string(nextFile_++));
    }
    fs::create_directories(scratch_);
    // The temporary stream closes at the end of this statement, so the body is flushed before the
    // event that reads the file is queued.
    std::ofstream(file, std::ios::binary) << body;
    deliver([snapshot, file](DownloadDelegate& delegate) {
        delegate.didFinishDownloading(snapshot, file);
        std::error_code ignored;
        fs::remove(file, ignored);
        delegate.didComplete(snapshot, nullptr);
    });
}

void InMemoryDownloadSession::fail(const std::string& description, std::exception_ptr error) {
    DownloadTask snapshot;
    {
        std::lock_guard lock(mutex_);
        auto* task = find(description);
        if (!task) return;
        task->state = DownloadTaskState::completed;
        snapshot = *task;
    }
    deliver([snapshot, error](DownloadDelegate& delegate) { delegate.didComplete(snapshot, error); });
}

// Called with the lock released, so the delegate can call the session back even if the executor
// runs the event at once. The event holds its own reference to the delegate and none to the
// session, so it can still run after the session is gone. With a null delegate, events are
// dropped. Order rests on the executor given.
void InMemoryDownloadSession::deliver(std::function<void(DownloadDelegate&)> event) {
    executor_->enqueue([delegate = delegate_, event = std::move(event)] {
        if (delegate) event(*delegate);
    });
}

std::vector<std::string> InMemoryDownloadSession::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Returns the log and empties it in one locked step, so a test can check each stage without the
// calls of the one before.
std::vector<std::string> InMemoryDownloadSession::takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

}  // namespace lumora::platform
