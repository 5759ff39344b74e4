/*
 * Turns an address and a processor list into a picture, trying the memory cache, then the optional
 * store of fetched bytes, then the loader. The first caller to miss the cache starts a load on the
 * decode executor, and callers with the same key join its waiters until it ends. The load decodes,
 * fills the store and the cache, takes itself off the in-flight map and only then resumes the
 * waiters. The map and its waiter lists share one mutex, which is not held while a load runs or a
 * waiter resumes.
 */
#include "ImagePipeline/ImagePipeline.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <map>
#include <mutex>
#include <utility>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/LoggableURL.h"
#include "HTTP/Networking.h"
#include "HTTP/URLError.h"

namespace lumora::imagepipeline {

namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("ImagePipeline");
    return logger;
}

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

class NetworkImageLoader final : public ImageDataLoader {
public:
    NetworkImageLoader(std::shared_ptr<http::Networking> networking, std::size_t maxBytes)
        : networking_(std::move(networking)), maxBytes_(maxBytes) {}

    concurrencykit::Task<std::vector<std::uint8_t>> load(std::string url) override {
        // The shared session is looked up at each load, not at construction, and the local pointer
        // holds it across the suspension below.
        const auto networking = networking_ ? networking_ : http::sharedNetworking();
        http::URLRequest request(url);
        http::NetworkResult result;
        try {
            result = co_await networking->perform(std::move(request));
        } catch (const http::URLError& error) {
            // Translated so that callers of the loader meet a single error type.
            throw ImagePipelineError(ImagePipelineError::Kind::transport, error.what());
        }
        const int status = result.first.statusCode;
        if (status < 200 || status > 299) {
            throw ImagePipelineError(ImagePipelineError::Kind::status, "status " + std::to_string(status));
        }
        // A body of exactly maxBytes_ passes.
        if (result.second.size() > maxBytes_) {
            throw ImagePipelineError(ImagePipelineError::Kind::tooLarge,
                                     "a body of " + std::to_string(result.second.size()) + " bytes");
        }
        co_return std::move(result.second);
    }

private:
    std::shared_ptr<http::Networking> networking_;
    std::size_t maxBytes_;
};

// Guards sharedPipeline, both its creation on first use and its replacement.
std::mutex sharedMutex;
std::shared_ptr<ImagePipeline> sharedPipeline;

}  // namespace

bool isFetchableImageURL(const std::string& url) {
    return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

std::shared_ptr<ImageDataLoader> makeNetworkImageLoader(std::shared_ptr<http::Networking> networking, std::size_t maxBytes) {
    return std::make_shared<NetworkImageLoader>(std::move(networking), maxBytes);
}

// One shared load: its waiters and, once ended, its outcome.
struct ImagePipeline::Load {
    // Guarded by InFlight::mutex. It has at least one entry before the load is spawned, and
    // runLoad empties it.
    std::vector<concurrencykit::Continuation<QImage>> waiters;
};

// Running loads by cache key. An entry lives from its first waiter until runLoad erases it, so its
// presence means that a caller can still join.
struct ImagePipeline::InFlight {
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Load>> loads;
};

// The cache limit is read from the member, since the parameter has been moved from by then. This
// relies on configuration_ being declared before cache_.
ImagePipeline::ImagePipeline(Configuration configuration)
    : configuration_(std::move(configuration)),
      cache_(std::make_shared<ImageMemoryCache>(configuration_.memoryCacheBytes)),
      inFlight_(std::make_shared<InFlight>()) {
    if (!configuration_.loader) configuration_.loader = makeNetworkImageLoader();
    if (!configuration_.decodeExecutor) configuration_.decodeExecutor = concurrencykit::globalExecutor();
}

// The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
// required, because image() and runLoad() call shared_from_this().
std::shared_ptr<ImagePipeline> ImagePipeline::make(Configuration configuration) {
    return std::shared_ptr<ImagePipeline>(new ImagePipeline(std::move(configuration)));
}

std::shared_ptr<ImagePipeline> ImagePipeline::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedPipeline) sharedPipeline = make();
    return sharedPipeline;
}

// Installing null makes the next shared() create a default pipeline again.
void ImagePipeline::setShared(std::shared_ptr<ImagePipeline> pipeline) {
    std::lock_guard lock(sharedMutex);
    sharedPipeline = std::move(pipeline);
}

std::optional<QImage> ImagePipeline::cachedImage(const ImageRequest& request) const {
    return cache_->image(request.cacheKey());
}

std::optional<QImage> ImagePipeline::cachedOrStoredImage(const ImageRequest& request) {
    const std::string key = request.cacheKey();
    if (auto hit = cache_->image(key)) return hit;
    std::optional<QImage> processed;
    try {
        // The key without processors matches only if the picture was loaded or inserted
        // unprocessed. Otherwise the stored bytes are decoded, which runs the processors itself.
        if (auto plain = cache_->image(ImageRequest{request.url, {}}.cacheKey())) {
            QImage image = std::move(*plain);
            for (const auto& processor : request.processors) {
                if (processor) image = processor->process(std::move(image));
            }
            processed = std::move(image);
        } else if (configuration_.store) {
            if (auto bytes = configuration_.store->data(request.url)) processed = decode(*bytes, request);
        }
    } catch (const ImagePipelineError&) {
        // A stored picture that does not decode: the view loads it as usual and fails there.
        return std::nullopt;
    }
    // A null picture, as a processor might return, is kept out of the cache so that it cannot
    // count as a hit later.
    if (!processed || processed->isNull()) return std::nullopt;
    cache_->insert(key, *processed);
    return processed;
}

std::size_t ImagePipeline::loadsInFlight() const {
    std::lock_guard lock(inFlight_->mutex);
    return inFlight_->loads.size();
}

concurrencykit::Task<QImage> ImagePipeline::image(ImageRequest request) {
    const std::string key = request.cacheKey();
    if (auto hit = cache_->image(key)) co_return std::move(*hit);
    if (!isFetchableImageURL(request.url)) {
        log().warning([&] { return "image not loaded: not an http address: " + http::loggableURL(request.url); });
        throw ImagePipelineError(ImagePipelineError::Kind::unsupportedScheme, "not an http or https address");
    }
    // Keeps the pipeline alive while this coroutine is suspended.
    auto self = shared_from_this();
    co_return co_await concurrencykit::withContinuation<QImage>([&](concurrencykit::Continuation<QImage> waiter) {
        std::shared_ptr<Load> start;
        {
            std::lock_guard lock(inFlight_->mutex);
            // For a new key operator[] yields a null pointer, which marks this caller as the one
            // that starts the load. Later callers find the pointer set and only add their waiter.
            auto& load = inFlight_->loads[key];
            if (!load) {
                load = std::make_shared<Load>();
                start = load;
            }
            load->waiters.push_back(std::move(waiter));
        }
        // Spawned after the lock is released, because runLoad takes the same mutex at its end and
        // would deadlock if the executor ran it in place. The waiter is already listed, so even a
        // load that ends at once resumes it.
        if (start) {
            concurrencykit::SpawnOptions options;
            options.name = "image load";
            concurrencykit::spawn(configuration_.decodeExecutor, self->runLoad(start, request), std::move(options));
        }
    });
}

concurrencykit::Task<void> ImagePipeline::runLoad(std::shared_ptr<Load> load, ImageRequest request) {
    const auto self = shared_from_this();
    const std::string key = request.cacheKey();
    std::optional<QImage> image;
    std::exception_ptr failure;
    try {
        std::optional<std::vector<std::uint8_t>> bytes;
        // The store is keyed by the bare address, so requests for different sizes of one picture
        // share its bytes.
        if (configuration_.store) bytes = configuration_.store->data(request.url);
        const bool fromStore = bytes.has_value();
        if (!bytes) bytes = co_await configuration_.loader->load(request.url);
        // The loader may resume this coroutine on another thread, so it returns to the decode
        // executor before the costly decoding.
        co_await concurrencykit::on(configuration_.decodeExecutor);
        image = decode(*bytes, request);
        // Bytes are stored only once they have decoded, so a corrupt answer is not kept and served
        // again.
        if (configuration_.store && !fromStore) configuration_.store->store(request.url, *bytes);
        cache_->insert(key, *image);
    } catch (const ImagePipelineError& error) {
        log().warning([&] { return "image not loaded from " + http::loggableURL(request.url) + ": " + error.what(); });
        failure = std::current_exception();
    } catch (const std::exception& error) {
        log().warning([&] { return "image not loaded from " + http::loggableURL(request.url) + ": " + error.what(); });
        // Other exceptions, for instance from a custom loader, are wrapped so that waiters still
        // get an ImagePipelineError.
        failure = std::make_exception_ptr(ImagePipelineError(ImagePipelineError::Kind::transport, error.what()));
    }
    std::vector<concurrencykit::Continuation<QImage>> waiters;
    {
        // Taking the waiters and erasing the entry under one lock leaves no gap: a caller either
        // joined in time and is resumed below, or finds no entry and starts a load of its own.
        std::lock_guard lock(inFlight_->mutex);
        waiters.swap(load->waiters);
        inFlight_->loads.erase(key);
    }
    for (const auto& waiter : waiters) {
        // The picture is tested before the failure, so if storing the bytes throws after decoding,
        // the waiters still receive it.
        if (image) {
            waiter.resume(*image);
        } else {
            waiter.resumeThrowing(failure);
        }
    }
}

QImage ImagePipeline::decode(const std::vector<std::uint8_t>& bytes, const ImageRequest& request) const {
    // fromRawData does not copy, so `bytes` must outlive the buffer and reader, which end with
    // this call.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation recorded in the picture's metadata.
    reader.setAutoTransform(true);
    // The size is asked for before the pixels are read, so the checks below run ahead of the large
    // allocation. A format that cannot tell its size is refused too.
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) {
        throw ImagePipelineError(ImagePipelineError::Kind::undecodable, "not a picture this build decodes");
    }
    // Widened to 64 bits before multiplying: 50000 x 50000 is 2,500,000,000, which overflows a
    // 32-bit int.
    if (static_cast<std::int64_t>(source.width()) * source.height() > configuration_.maxPixels) {
        throw ImagePipelineError(ImagePipelineError::Kind::tooManyPixels,
                                 "a picture of " + std::to_string(source.width()) + " x " + std::to_string(source.height()));
    }
    // Only the first processor may choose the decode size, as later ones work on the output of
    // those before them.
    if (!request.processors.empty() && request.processors.front()) {
        if (const auto size = request.processors.front()->decodeSize(source)) reader.setScaledSize(*size);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw ImagePipelineError(ImagePipelineError::Kind::undecodable, reader.errorString().toStdString());
    }
    // The first processor runs here as well, even if the reader has already scaled for it. A
    // ResizeProcessor then finds the size filled and returns the picture unchanged.
    for (const auto& processor : request.processors) {
        if (processor) image = processor->process(std::move(image));
    }
    return image;
}

}  // namespace lumora::imagepipeline
