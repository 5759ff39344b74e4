#pragma once

// The shared caching image loader. Bytes come through an injectable loader
// (by default the process's HTTP session, with no app headers or
// credentials) and an optional disk store; decoding runs on a worker
// executor with QImageReader, scaled where the first processor asks, and
// refuses pictures over a pixel cap; the result goes through the processors
// and into a memory cache (least recently used, by bytes). One load per
// address and processor list: waiters share it. Only http and https
// addresses are fetched. A failed load logs one warning with the loggable
// form of the address and fails the waiters with ImagePipelineError.
// Any thread.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ImagePipeline/ImageMemoryCache.h"
#include "ImagePipeline/ImageRequest.h"

namespace lumora::http {
class Networking;
}

namespace lumora::imagepipeline {

class ImagePipelineError : public std::runtime_error {
public:
    enum class Kind { unsupportedScheme, transport, status, tooLarge, undecodable, tooManyPixels };
    ImagePipelineError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Fetches the bytes at an address. Fails with ImagePipelineError.
class ImageDataLoader {
public:
    virtual ~ImageDataLoader() = default;
    virtual concurrencykit::Task<std::vector<std::uint8_t>> load(std::string url) = 0;
};

// A store of fetched bytes by address (the media cache's disk store). Any thread.
class ImageDataStore {
public:
    virtual ~ImageDataStore() = default;
    virtual std::optional<std::vector<std::uint8_t>> data(const std::string& url) = 0;
    virtual void store(const std::string& url, const std::vector<std::uint8_t>& bytes) = 0;
};

// A GET over `networking` (null: `http::sharedNetworking()`) with no headers of
// the app; a status outside 2xx or a body over `maxBytes` fails.
std::shared_ptr<ImageDataLoader> makeNetworkImageLoader(std::shared_ptr<http::Networking> networking = nullptr,
                                                        std::size_t maxBytes = 20u * 1024 * 1024);

struct ImagePipelineConfiguration {
    std::shared_ptr<ImageDataLoader> loader;  // null: the network loader
    std::shared_ptr<ImageDataStore> store;    // null: none
    std::shared_ptr<concurrencykit::Executor> decodeExecutor;  // null: globalExecutor()
    std::size_t memoryCacheBytes = ImageMemoryCache::kDefaultLimit;
    std::int64_t maxPixels = 40'000'000;
};

class ImagePipeline : public std::enable_shared_from_this<ImagePipeline> {
public:
    using Configuration = ImagePipelineConfiguration;

    static std::shared_ptr<ImagePipeline> make(Configuration configuration = {});

    // The process-wide pipeline; a default one until something installs another.
    static std::shared_ptr<ImagePipeline> shared();
    static void setShared(std::shared_ptr<ImagePipeline> pipeline);

    // A memory-cache hit, for a view's first frame.
    std::optional<QImage> cachedImage(const ImageRequest& request) const;
    // What a view can show at once, on the calling thread: the memory hit of
    // `request`, else the unprocessed picture from memory or the disk store
    // run through the processors here (that result is then kept in memory
    // under `request`, so the next lookup hits). None otherwise, also for a
    // stored picture that does not decode; never fetches.
    std::optional<QImage> cachedOrStoredImage(const ImageRequest& request);
    // The picture, from the memory cache or one shared load.
    concurrencykit::Task<QImage> image(ImageRequest request);

    // Decodes and processes bytes as a load would (the worker's step).
    QImage decode(const std::vector<std::uint8_t>& bytes, const ImageRequest& request) const;

    ImageMemoryCache& memoryCache() noexcept { return *cache_; }
    std::size_t loadsInFlight() const;

    struct Load;

private:
    explicit ImagePipeline(Configuration configuration);
    concurrencykit::Task<void> runLoad(std::shared_ptr<Load> load, ImageRequest request);

    Configuration configuration_;
    std::shared_ptr<ImageMemoryCache> cache_;
    struct InFlight;
    std::shared_ptr<InFlight> inFlight_;
};

// Whether the pipeline fetches an address: http and https only.
bool isFetchableImageURL(const std::string& url);

}  // namespace lumora::imagepipeline
