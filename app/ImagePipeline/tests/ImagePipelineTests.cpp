/*
 * Exercises the pipeline against a BackendPeer that serves pictures, injects failures and records
 * requests, so tests can count fetches as well as inspect results. The fixture gives each test a
 * fresh peer and a pipeline with an empty memory cache. Loads are run to their end with
 * runBlocking before their results are checked. The tests of the pixel cap, the eviction order and
 * the cache keys need no peer and use the classes directly.
 */
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ImagePipeline/ImagePipeline.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::imagepipeline {
namespace {

using namespace std::chrono_literals;
using concurrencykit::runBlocking;

std::shared_ptr<const ImageProcessor> resize(int width, int height) {
    return std::make_shared<ResizeProcessor>(QSize(width, height));
}

// Loads and gives the picture or the failure's kind.
struct Outcome {
    std::optional<QImage> image;
    std::optional<ImagePipelineError::Kind> failure;
};

// Only ImagePipelineError becomes an outcome. Any other exception escapes and fails the test,
// which also checks that the pipeline reports a single error type.
Outcome load(ImagePipeline& pipeline, ImageRequest request) {
    Outcome outcome;
    try {
        outcome.image = runBlocking(pipeline.image(std::move(request)));
    } catch (const ImagePipelineError& error) {
        outcome.failure = error.kind();
    }
    return outcome;
}

class ImagePipelineTest : public ::testing::Test {
protected:
    peers::BackendPeer peer;
    std::shared_ptr<ImagePipeline> pipeline = ImagePipeline::make();

    std::string media(const std::string& name) const { return peer.baseURL() + "media/" + name; }
    // Compares the whole recorded path, which has no leading slash.
    std::size_t requestsFor(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) count += request.path == "media/" + name ? 1 : 0;
        return count;
    }
};

struct SizeCase {
    const char* file;
    QSize target;
    QSize expected;
};

// The expected sizes follow from the larger side ratio. For ivy.png at 72 x 72 that is 0.3, giving
// 72 x 96; for mabel.jpg at 72 x 96 it is 96 / 300 = 0.32, giving 96 x 96. A target of 600 x 400
// would enlarge mabel.jpg, so it stays at 300 x 300.
TEST_F(ImagePipelineTest, AvatarsFillTheirPixelsWithoutCroppingOrEnlarging) {
    // ivy.png is 240 x 320, mabel.jpg 300 x 300.
    for (const SizeCase& c : std::array<SizeCase, 5>{{
             {"ivy.png", {72, 72}, {72, 96}},
             {"ivy.png", {72, 96}, {72, 96}},
             {"mabel.jpg", {72, 72}, {72, 72}},
             {"mabel.jpg", {72, 96}, {96, 96}},
             {"mabel.jpg", {600, 400}, {300, 300}},
         }}) {
        const Outcome outcome = load(*pipeline, {media(c.file), {resize(c.target.width(), c.target.height())}});
        ASSERT_TRUE(outcome.image) << c.file;
        EXPECT_EQ(outcome.image->size(), c.expected) << c.file << " for " << c.target.width() << "x" << c.target.height();
    }
}

// All cases run on one pipeline, so a failure that left state behind would show up in a later case
// or in the final load.
TEST_F(ImagePipelineTest, EveryBadAnswerFailsTheLoad) {
    struct FailureCase {
        const char* name;
        std::string url;
        std::optional<peers::PeerFailure> failure;
        ImagePipelineError::Kind expected;
        // Whether the peer should see a request at all. It is false where the scheme check rejects
        // the address before any load starts.
        bool requested;
    };
    const std::vector<FailureCase> cases = {
        {"status 404", media("ivy.png"), peers::PeerFailure{peers::PeerFailure::Kind::status, 404, {}, {}},
         ImagePipelineError::Kind::status, true},
        {"no such file", media("missing.png"), std::nullopt, ImagePipelineError::Kind::status, true},
        {"undecodable", media("corrupt.png"), std::nullopt, ImagePipelineError::Kind::undecodable, true},
        {"over 20 MiB", media("oversize"), std::nullopt, ImagePipelineError::Kind::tooLarge, true},
        {"dropped (every retry too)", media("mabel.jpg"), peers::PeerFailure{peers::PeerFailure::Kind::drop, 0, {}, {}},
         ImagePipelineError::Kind::transport, true},
        {"a file address", "file:///etc/passwd", std::nullopt, ImagePipelineError::Kind::unsupportedScheme, false},
        {"no scheme", "media/ivy.png", std::nullopt, ImagePipelineError::Kind::unsupportedScheme, false},
    };
    for (const FailureCase& c : cases) {
        peer.clearRequests();
        // A case may use fewer failures than were armed for it, so leftovers are dropped before
        // the next one.
        peer.clearFailures();
        // The transport may repeat a GET whose connection dropped: every attempt fails alike.
        if (c.failure) peer.failNext(*c.failure, 4, c.url.substr(peer.baseURL().size()));
        const Outcome outcome = load(*pipeline, {c.url, {resize(72, 72)}});
        EXPECT_FALSE(outcome.image) << c.name;
        EXPECT_EQ(outcome.failure, c.expected) << c.name;
        EXPECT_EQ(peer.requests().empty(), !c.requested) << c.name;
        // Reliable straight after the load, because runLoad erases its entry before it resumes the
        // waiters.
        EXPECT_EQ(pipeline->loadsInFlight(), 0u) << c.name;
    }
    // After the failures the same address loads again.
    EXPECT_TRUE(load(*pipeline, {media("ivy.png"), {resize(72, 72)}}).image);
}

TEST_F(ImagePipelineTest, TwoAvatarsOfOneAddressShareOneRequestAndTheCacheServesTheNext) {
    // The delay holds the first answer back so that the second request arrives while the load is
    // still in flight and joins it.
    peer.failNext({peers::PeerFailure::Kind::delay, 0, 300ms, {}}, 1, "media/mabel.jpg");
    const ImageRequest request{media("mabel.jpg"), {resize(80, 80)}};
    const auto worker = concurrencykit::globalExecutor();
    auto first = concurrencykit::spawn(worker, pipeline->image(request));
    auto second = concurrencykit::spawn(worker, pipeline->image(request));
    const QImage a = runBlocking(first.value());
    const QImage b = runBlocking(second.value());
    EXPECT_EQ(a.size(), QSize(80, 80));
    EXPECT_EQ(b.size(), QSize(80, 80));
    EXPECT_EQ(requestsFor("mabel.jpg"), 1u);

    ASSERT_TRUE(pipeline->cachedImage(request));
    // Served from memory, as the unchanged request count below confirms.
    EXPECT_TRUE(load(*pipeline, request).image);
    EXPECT_EQ(requestsFor("mabel.jpg"), 1u);
    // Another processor list is another load.
    EXPECT_FALSE(pipeline->cachedImage({media("mabel.jpg"), {resize(40, 40)}}));
    // The pipeline has no store here, so the bytes are not kept and a new size costs a second
    // request.
    EXPECT_TRUE(load(*pipeline, {media("mabel.jpg"), {resize(40, 40)}}).image);
    EXPECT_EQ(requestsFor("mabel.jpg"), 2u);
}

TEST_F(ImagePipelineTest, SendsNoCredentialsOrAppHeaders) {
    ASSERT_TRUE(load(*pipeline, {media("ivy.png"), {}}).image);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_FALSE(requests[0].header("Cookie"));
}

// A store of fetched bytes, as the media cache's disk store would keep them.
class MemoryDataStore final : public ImageDataStore {
public:
    std::optional<std::vector<std::uint8_t>> data(const std::string& url) override {
        std::lock_guard lock(mutex_);
        const auto found = bytes_.find(url);
        if (found == bytes_.end()) return std::nullopt;
        return found->second;
    }
    void store(const std::string& url, const std::vector<std::uint8_t>& bytes) override {
        std::lock_guard lock(mutex_);
        bytes_[url] = bytes;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return bytes_.size();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

// Two pipelines share one store but not their memory caches. The second must therefore take the
// bytes from the store, which the single recorded request proves.
TEST_F(ImagePipelineTest, ADiskStoreKeepsFetchedBytesAndAnswersBeforeTheNetwork) {
    auto store = std::make_shared<MemoryDataStore>();
    ImagePipeline::Configuration configuration;
    configuration.store = store;
    auto first = ImagePipeline::make(configuration);
    ASSERT_TRUE(load(*first, {media("ivy.png"), {resize(36, 36)}}).image);
    EXPECT_EQ(store->count(), 1u);
    auto second = ImagePipeline::make(configuration);  // an empty memory cache
    EXPECT_TRUE(load(*second, {media("ivy.png"), {resize(36, 36)}}).image);
    EXPECT_EQ(requestsFor("ivy.png"), 1u);
}

// The head of a PNG that claims `width` x `height` pixels and holds none (an empty IDAT ends the header).
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height) {
    auto crc32 = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = from; i < bytes.size(); ++i) {
            crc ^= bytes[i];
            // The bitwise form of the standard CRC-32 that PNG uses. Subtracting the low bit from
            // zero gives a mask of all ones or all zeros, so the polynomial is applied only when
            // that bit is set.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto put32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The data length of the IHDR chunk: 4 bytes each for width and height and 5 for the settings
    // after them.
    put32(bytes, 13);
    // Marks the chunk's type, since the checksum covers the type and data but not the length
    // before them.
    const std::size_t chunk = bytes.size();
    bytes.insert(bytes.end(), {'I', 'H', 'D', 'R'});
    put32(bytes, width);
    put32(bytes, height);
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0});
    put32(bytes, crc32(bytes, chunk));
    put32(bytes, 0);
    const std::size_t data = bytes.size();
    bytes.insert(bytes.end(), {'I', 'D', 'A', 'T'});
    put32(bytes, crc32(bytes, data));
    return bytes;
}

// The two sizes sit on either side of the default cap: 8000 x 5001 is 40,008,000 pixels and is
// refused, while 8000 x 5000 is exactly 40,000,000 and passes. The differing error kinds show
// which check stopped each one.
TEST(ImagePipelineDecodeTest, PicturesOverFortyMegapixelsAreRefusedBeforeDecoding) {
    const auto pipeline = ImagePipeline::make();
    const ImageRequest request{"http://127.0.0.1/x.png", {}};
    try {
        pipeline->decode(pngHeader(8000, 5001), request);
        FAIL() << "decoded";
    } catch (const ImagePipelineError& error) {
        EXPECT_EQ(error.kind(), ImagePipelineError::Kind::tooManyPixels);
    }
    try {
        pipeline->decode(pngHeader(8000, 5000), request);  // at the cap: decoding is tried, and the data is missing
        FAIL() << "decoded";
    } catch (const ImagePipelineError& error) {
        EXPECT_EQ(error.kind(), ImagePipelineError::Kind::undecodable);
    }
    // Empty input gives the reader no valid size, so it fails before any pixels are read.
    EXPECT_THROW(pipeline->decode({}, request), ImagePipelineError);
}

TEST(ImageMemoryCacheTest, TheLeastRecentlyUsedLeaveFirstByBytes) {
    // 16 x 16 pixels at 4 bytes each make 1,024 bytes, so the cache below holds exactly two.
    QImage picture(16, 16, QImage::Format_ARGB32);  // 1 KiB
    picture.fill(Qt::red);
    ImageMemoryCache cache(2 * 1024);
    cache.insert("a", picture);
    cache.insert("b", picture);
    EXPECT_TRUE(cache.image("a"));  // a is now the more recent
    // The total reaches 3,072 bytes against a limit of 2,048, so one entry must leave. The lookup
    // of a has moved b to the back.
    cache.insert("c", picture);
    EXPECT_TRUE(cache.image("a"));
    EXPECT_FALSE(cache.image("b"));
    EXPECT_TRUE(cache.image("c"));
    EXPECT_EQ(cache.totalBytes(), 2u * 1024);
    cache.insert("c", picture);  // replacing counts once
    EXPECT_EQ(cache.count(), 2u);
    // This one takes 64 x 64 x 4 = 16,384 bytes. It is turned away before eviction, so the two
    // small pictures stay.
    cache.insert("huge", QImage(64, 64, QImage::Format_ARGB32));  // larger than the whole cache
    EXPECT_FALSE(cache.image("huge"));
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(ImageMemoryCache().limitBytes(), 64u * 1024 * 1024);
}

TEST(ImageRequestTest, KeysTellAddressesAndProcessorsApart) {
    const ImageRequest plain{"http://a/x", {}};
    const ImageRequest sized{"http://a/x", {resize(72, 72)}};
    // An address that imitates the separator and identifier of `sized`. Without the length prefix
    // the two keys would be equal; with it one starts with "10:" and the other with "39:".
    const ImageRequest crafted{"http://a/x\n" + resize(72, 72)->identifier(), {}};
    EXPECT_NE(plain.cacheKey(), sized.cacheKey());
    EXPECT_NE(sized.cacheKey(), crafted.cacheKey());
    EXPECT_NE(sized.cacheKey(), (ImageRequest{"http://a/x", {resize(72, 96)}}.cacheKey()));
}

}  // namespace
}  // namespace lumora::imagepipeline
