#pragma once

// What a player plays for a remote media address: the stored file when the
// cache holds it, otherwise a sequential device that hands out the bytes as
// they arrive while the download writes them to a partial file. When the
// download completes the partial is filed into the store; when the device goes
// the partial goes with it, leaving the stored link.

#include <QIODevice>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "MediaCache/MediaCache.h"

namespace lumora::platform {
class HTTPSession;
}

namespace lumora::mediacache {

// The download behind one streaming item. Files the finished partial into the
// cache's store (a failure is ignored) and removes the partial when it goes.
class VideoDownload {
public:
    VideoDownload(std::shared_ptr<const MediaCache> cache, std::string url, std::filesystem::path partial);
    ~VideoDownload();
    VideoDownload(const VideoDownload&) = delete;
    VideoDownload& operator=(const VideoDownload&) = delete;

    // The whole file is in the partial: file it. Once; later calls do nothing.
    void finished();

    const std::shared_ptr<const MediaCache>& cache() const noexcept { return cache_; }
    const std::string& url() const noexcept { return url_; }
    const std::filesystem::path& partial() const noexcept { return partial_; }

private:
    std::shared_ptr<const MediaCache> cache_;
    std::string url_;
    std::filesystem::path partial_;
    bool committed_ = false;
};

// A read-only sequential device over a download in progress. Lives on the
// thread that made it (whose event loop delivers readyRead); it owns its
// download, which is cancelled when the device goes. Nothing is readable
// past what was written; a failed or cut download ends the stream with an
// error string, and never files anything.
class StreamingMediaDevice final : public QIODevice {
public:
    struct State;

    ~StreamingMediaDevice() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    void close() override;

    // The download ended: all its bytes arrived (and were filed) or it failed.
    bool isFinished() const;
    bool hasFailed() const;
    // The expected size when the reply named one, else -1.
    std::int64_t expectedSize() const;

    StreamingMediaDevice(std::shared_ptr<VideoDownload> download, std::shared_ptr<State> state);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend struct State;
    void deliver();

    std::shared_ptr<VideoDownload> download_;
    std::shared_ptr<State> state_;
    int fd_ = -1;
    std::uint64_t readOffset_ = 0;
    std::uint64_t announced_ = 0;
    bool endAnnounced_ = false;
};

struct MediaPlayerItem {
    // Set when the store holds the address: play the file.
    std::optional<std::filesystem::path> file;
    // Set otherwise: play from the device, which is open for reading.
    std::shared_ptr<StreamingMediaDevice> device;
};

// The player item for `url`: the stored file (its access time becomes now),
// else a device streaming it through `session`. The download stops when its
// partial passes the store's size limit, and sends nothing for an address the
// cache refuses or over a constrained path (the device then ends at once).
MediaPlayerItem playerItem(const std::shared_ptr<const MediaCache>& cache,
                           const std::shared_ptr<platform::HTTPSession>& session, const std::string& url);

}  // namespace lumora::mediacache
