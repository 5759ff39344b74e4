/*
 * Adapts the media cache to the image pipeline and decides from an extension whether a file is
 * audio or video. The pipeline reads and writes its disk copies through one adapter and downloads
 * through the other, and both share ownership of the same cache. Download errors are translated
 * for the pipeline, while a disk read that finds or opens no file is simply a miss.
 */
#include "MediaCache/qt/MediaPipeline.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "HTTP/URLError.h"

namespace lumora::mediacache {

namespace {

bool isAudiovisualName(const QString& name) { return name.startsWith("audio/") || name.startsWith("video/"); }

class MediaDataLoader final : public imagepipeline::ImageDataLoader {
public:
    explicit MediaDataLoader(std::shared_ptr<const MediaCache> cache) : cache_(std::move(cache)) {}

    // The address is taken by value, so the coroutine's frame owns it across the await.
    concurrencykit::Task<std::vector<std::uint8_t>> load(std::string url) override {
        using imagepipeline::ImagePipelineError;
        // The cache's own errors are turned into the pipeline's outside the
        // handlers: a coroutine cannot await inside one.
        std::optional<ImagePipelineError> failure;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = co_await cache_->fetch(url);
        } catch (const MediaStatusError& error) {
            failure.emplace(ImagePipelineError::Kind::status, error.what());
        } catch (const http::URLError& error) {
            // A refused address is told apart from a failed exchange: badURL becomes
            // unsupportedScheme, while timedOut, for one, becomes transport. Exceptions of other
            // types leave the coroutine unchanged.
            failure.emplace(error.code() == http::URLError::Code::badURL ? ImagePipelineError::Kind::unsupportedScheme
                                                                         : ImagePipelineError::Kind::transport,
                            error.what());
        }
        if (failure) throw *failure;
        co_return bytes;
    }

private:
    std::shared_ptr<const MediaCache> cache_;
};

class MediaDataStore final : public imagepipeline::ImageDataStore {
public:
    explicit MediaDataStore(std::shared_ptr<const MediaCache> cache) : cache_(std::move(cache)) {}

    std::optional<std::vector<std::uint8_t>> data(const std::string& url) override {
        const auto file = cache_->cachedFileURL(url);
        if (!file) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        // A trim may remove the file between the lookup and the open, so a failed open counts as a
        // miss.
        if (!in) return std::nullopt;
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        if (in.bad()) return std::nullopt;
        return bytes;
    }

    void store(const std::string& url, const std::vector<std::uint8_t>& bytes) override {
        // std::filesystem::filesystem_error derives from std::system_error, so it is swallowed
        // here too.
        try {
            cache_->storeBytes(url, bytes);
        } catch (const std::system_error&) {
            // A store that cannot take it is a miss next time, nothing more.
        }
    }

private:
    std::shared_ptr<const MediaCache> cache_;
};

}  // namespace

bool isAudiovisualExtension(std::string_view extension) {
    if (extension.empty()) return false;
    static const QMimeDatabase database;
    const QString name = "file." + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    // One extension can match several types, and a single audio or video candidate is enough. An
    // unknown extension gives an empty list and so false.
    for (const QMimeType& type : database.mimeTypesForFileName(name)) {
        if (isAudiovisualName(type.name())) return true;
        // A type whose own name starts otherwise, such as with application/, may still inherit
        // from an audio or video type.
        for (const QString& ancestor : type.allAncestors()) {
            if (isAudiovisualName(ancestor)) return true;
        }
    }
    return false;
}

std::shared_ptr<imagepipeline::ImageDataLoader> makeMediaDataLoader(std::shared_ptr<const MediaCache> cache) {
    return std::make_shared<MediaDataLoader>(std::move(cache));
}

std::shared_ptr<imagepipeline::ImageDataStore> makeMediaDataStore(std::shared_ptr<const MediaCache> cache) {
    return std::make_shared<MediaDataStore>(std::move(cache));
}

std::shared_ptr<imagepipeline::ImagePipeline> makeMediaPipeline(std::shared_ptr<const MediaCache> cache) {
    imagepipeline::ImagePipelineConfiguration configuration;
    // The loader gets a copy of the pointer and the store the moved original, so this line has to
    // come first.
    configuration.loader = makeMediaDataLoader(cache);
    configuration.store = makeMediaDataStore(std::move(cache));
    return imagepipeline::ImagePipeline::make(std::move(configuration));
}

}  // namespace lumora::mediacache
