#include "MediaCache/qt/MediaPlayerItem.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "HTTP/URLError.h"
#include "HTTPSession/HTTPSession.h"

namespace lumora::mediacache {

namespace ck = concurrencykit;

VideoDownload::VideoDownload(std::shared_ptr<const MediaCache> cache, std::string url, std::filesystem::path partial)
    : cache_(std::move(cache)), url_(std::move(url)), partial_(std::move(partial)) {}

VideoDownload::~VideoDownload() { ::unlink(partial_.c_str()); }

void VideoDownload::finished() {
    if (committed_) return;
    committed_ = true;
    try {
        cache_->commit(partial_, url_);
    } catch (const std::exception&) {
        // The stream still plays; the next play downloads again.
    }
}

// What the download (on the session's and the pool's threads) and the device
// (on its own thread) share. `device` is cleared by the device's destructor
// under the mutex, so a notification is posted only to a live device.
struct StreamingMediaDevice::State {
    mutable std::mutex mutex;
    StreamingMediaDevice* device = nullptr;
    std::uint64_t written = 0;
    std::int64_t expected = -1;
    bool finished = false;
    bool failed = false;
    std::string error;
    bool overLimit = false;
    std::optional<ck::TaskHandle<void>> task;
    std::uint64_t sizeLimit = 0;

    void notify() {
        // Called with the mutex held.
        if (device) QMetaObject::invokeMethod(device, [device = device] { device->deliver(); }, Qt::QueuedConnection);
    }
    void finish(bool failedNow, std::string message) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        failed = failedNow;
        error = std::move(message);
        notify();
    }
    // Stops the download from any thread; with the mutex held.
    void cancelTask() {
        if (task) task->cancel();
    }
    // Waits until the download's task has ended, so no transfer (with the
    // HTTP session it holds) outlives its device, and so none can still be
    // winding down on the pool when the process exits. Cancelled first, it
    // ends as soon as the session's thread has aborted the exchange; the
    // bound only keeps a wedged session from hanging the caller.
    void awaitTask() {
        std::optional<ck::TaskHandle<void>> handle;
        {
            std::lock_guard lock(mutex);
            handle = task;
        }
        if (!handle || handle->isDone()) return;
        auto waiter = std::make_shared<ck::ManualExecutor>("MediaPlayerItem.windDown");
        auto ended = ck::spawn(waiter, [](ck::TaskHandle<void> download) -> ck::Task<void> {
            try {
                co_await download.value();
            } catch (...) {
                // However it ended: only its end matters here.
            }
        }(*handle));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ended.isDone() && std::chrono::steady_clock::now() < deadline) {
            waiter->runOneWaiting(std::chrono::milliseconds(50));
        }
    }
};

StreamingMediaDevice::StreamingMediaDevice(std::shared_ptr<VideoDownload> download, std::shared_ptr<State> state)
    : download_(std::move(download)), state_(std::move(state)) {
    {
        std::lock_guard lock(state_->mutex);
        state_->device = this;
    }
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

StreamingMediaDevice::~StreamingMediaDevice() {
    {
        std::lock_guard lock(state_->mutex);
        state_->device = nullptr;
        state_->cancelTask();
    }
    state_->awaitTask();
    if (fd_ >= 0) ::close(fd_);
}

void StreamingMediaDevice::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelTask();
    }
    QIODevice::close();
}

bool StreamingMediaDevice::isFinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool StreamingMediaDevice::hasFailed() const {
    std::lock_guard lock(state_->mutex);
    return state_->failed;
}

std::int64_t StreamingMediaDevice::expectedSize() const {
    std::lock_guard lock(state_->mutex);
    return state_->expected;
}

qint64 StreamingMediaDevice::bytesAvailable() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<qint64>(state_->written - readOffset_) + QIODevice::bytesAvailable();
}

bool StreamingMediaDevice::atEnd() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished && readOffset_ >= state_->written && QIODevice::bytesAvailable() == 0;
}

qint64 StreamingMediaDevice::readData(char* data, qint64 maxSize) {
    std::uint64_t written = 0;
    bool finished = false;
    {
        std::lock_guard lock(state_->mutex);
        written = state_->written;
        finished = state_->finished;
    }
    if (readOffset_ >= written) return finished ? -1 : 0;
    if (fd_ < 0) {
        // The partial exists once the first bytes were written to it.
        fd_ = ::open(download_->partial().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            setErrorString(QStringLiteral("the partial download cannot be opened"));
            return -1;
        }
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(maxSize), written - readOffset_));
    ssize_t count = 0;
    do {
        count = ::pread(fd_, data, wanted, static_cast<off_t>(readOffset_));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        setErrorString(QStringLiteral("the partial download cannot be read"));
        return -1;
    }
    readOffset_ += static_cast<std::uint64_t>(count);
    return count;
}

void StreamingMediaDevice::deliver() {
    std::uint64_t written = 0;
    bool finished = false;
    bool failed = false;
    std::string error;
    {
        std::lock_guard lock(state_->mutex);
        written = state_->written;
        finished = state_->finished;
        failed = state_->failed;
        error = state_->error;
    }
    if (written > announced_) {
        announced_ = written;
        Q_EMIT readyRead();
    }
    if (finished && !endAnnounced_) {
        endAnnounced_ = true;
        if (failed) setErrorString(QString::fromStdString(error));
        Q_EMIT readChannelFinished();
    }
}

namespace {

// Streams the address into the partial; files it once complete. Holds the
// download weakly: when the device went, there is nothing left to file.
ck::Task<void> stream(std::shared_ptr<platform::HTTPSession> session, http::URLRequest request,
                      std::weak_ptr<VideoDownload> download, std::filesystem::path partial,
                      std::shared_ptr<StreamingMediaDevice::State> state) {
    platform::FileDownload target;
    target.file = std::move(partial);
    target.onResponse = [state](const http::HTTPURLResponse& response) {
        if (response.statusCode >= 200 && response.statusCode <= 299) return;
        std::lock_guard lock(state->mutex);
        state->failed = true;
        state->cancelTask();
    };
    target.progress = [state](std::uint64_t fileBytes, std::int64_t expected) {
        std::lock_guard lock(state->mutex);
        if (state->failed || state->overLimit) return;
        if (fileBytes > state->sizeLimit) {
            // Larger than the whole store may hold: it can never be filed.
            state->overLimit = true;
            state->cancelTask();
            return;
        }
        state->written = fileBytes;
        state->expected = expected;
        state->notify();
    };
    std::string failure;
    bool complete = false;
    try {
        const platform::FileDownloadResult result = co_await session->download(std::move(request), std::move(target));
        const int status = result.response.statusCode;
        if (status < 200 || status > 299) {
            failure = "the media download answered with status " + std::to_string(status);
        } else {
            complete = true;
        }
    } catch (const ck::CancellationError&) {
        failure = "the media download was stopped";
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Let go of the session before the task's end is told: whoever awaited
    // that end may be about to release the session's last other holder.
    session.reset();
    {
        std::lock_guard lock(state->mutex);
        if (state->overLimit) failure = "the media is larger than the cache may hold";
        if (state->failed && complete) {
            complete = false;
            failure = "the media download was refused";
        }
    }
    if (complete) {
        if (auto owner = download.lock()) owner->finished();
    }
    state->finish(!complete, failure);
}

}  // namespace

MediaPlayerItem playerItem(const std::shared_ptr<const MediaCache>& cache,
                           const std::shared_ptr<platform::HTTPSession>& session, const std::string& url) {
    if (auto file = cache->cachedFileURL(url)) return {*file, nullptr};
    auto download = std::make_shared<VideoDownload>(cache, url, cache->makePartialFileURL(url));
    auto state = std::make_shared<StreamingMediaDevice::State>();
    state->sizeLimit = cache->options().sizeLimit;
    auto device = std::make_shared<StreamingMediaDevice>(download, state);
    std::optional<http::URLRequest> request;
    try {
        request = cache->downloadRequest(url);
    } catch (const http::URLError& error) {
        state->finish(true, error.what());
        return {std::nullopt, device};
    }
    auto handle = ck::spawn(ck::globalExecutor(), stream(session, std::move(*request), download, download->partial(), state));
    {
        std::lock_guard lock(state->mutex);
        state->task = handle;
        if (state->overLimit || state->finished) handle.cancel();
    }
    return {std::nullopt, device};
}

}  // namespace lumora::mediacache
