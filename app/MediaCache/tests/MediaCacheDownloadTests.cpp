/*
 * Runs the cache's downloads against a local peer and checks both what the caller receives and
 * what is left on disk. Each test sets up the peer or the network path, drives the cache by
 * blocking on its tasks, then counts requests and files. The counts matter as much as the results:
 * they show that a hit sends nothing, that a refusal comes before any request, and that failed or
 * cancelled downloads leave no files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTP/URLError.h"
#include "MediaCache/MediaCache.h"
#include "NetworkPath/NetworkPath.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/tls/TestCertificates.h"
#include "tests/support/TemporaryFolder.h"
#include "MediaCache/tests/MediaPeerSupport.h"

namespace lumora::mediacache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using concurrencykit::runBlocking;

using namespace testing;

class MediaCacheDownloadTest : public MediaPeerTest {
protected:
    // GoogleTest builds a new fixture for each test, and the base is constructed before this
    // initialiser runs, so make() can rely on the base's members.
    std::shared_ptr<MediaCache> cache = make();
};

TEST_F(MediaCacheDownloadTest, ADownloadIsStoredOnceAndThenServedWithoutARequest) {
    const fs::path stored = runBlocking(cache->localFileURL(media("tone.mp3")));
    EXPECT_EQ(stored.parent_path(), folder.path());
    EXPECT_EQ(stored.extension(), ".mp3");
    EXPECT_EQ(readFile(stored), fixture("tone.mp3"));
    EXPECT_EQ(filesIn(cache->partials()), 0u);

    // Puts the access time at 1000 seconds after the epoch and leaves the modification time alone.
    // The hit below must move it forward, since eviction goes by access time.
    const struct timespec old[2] = {{1000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stored.c_str(), old, 0), 0);
    EXPECT_EQ(runBlocking(cache->localFileURL(media("tone.mp3"))), stored);
    // Still one request after two calls, so the second was answered from disk.
    EXPECT_EQ(requestsFor("tone.mp3"), 1u);
    struct stat status {};
    ::stat(stored.c_str(), &status);
    EXPECT_GT(status.st_atim.tv_sec, 1000);

    // An image is stored under the bare digest.
    EXPECT_EQ(runBlocking(cache->localFileURL(media("ivy.png"))).extension(), "");
}

TEST_F(MediaCacheDownloadTest, FailuresReachTheCallerAndLeaveNothingBehind) {
    peer.answerStatus(404, 1, "media/tone.mp3");
    try {
        runBlocking(cache->localFileURL(media("tone.mp3")));
        FAIL() << "a 404 was stored";
    } catch (const MediaStatusError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    // The peer holds its reply for 3 s, well past the 0.3 given to this cache, so the wait ends in
    // timedOut.
    auto stalled = make(0.3);
    peer.failNext({peers::PeerFailure::Kind::delay, 200, 3s, {}}, 1, "media/tone.mp3");
    try {
        runBlocking(stalled->localFileURL(media("tone.mp3")));
        FAIL() << "a stall was stored";
    } catch (const http::URLError& error) {
        EXPECT_EQ(error.code(), http::URLError::Code::timedOut);
    }
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST_F(MediaCacheDownloadTest, RefusedAddressesAndConstrainedPathsSendNothing) {
    struct Case {
        std::string url;
        bool constrained;
        http::URLError::Code code;
    };
    // The first three addresses are refused for themselves, plain http to the loopback address
    // included. The last is one other tests download, so only the constrained path can account for
    // its failure.
    for (const Case& c : {Case{"file:///etc/passwd", false, http::URLError::Code::badURL},
                          Case{"ftp://127.0.0.1/media/tone.mp3", false, http::URLError::Code::badURL},
                          Case{"http://127.0.0.1/media/tone.mp3", false, http::URLError::Code::badURL},
                          Case{media("tone.mp3"), true, http::URLError::Code::notConnectedToInternet}}) {
        // Set on every pass, so no case inherits the path state of the one before.
        path->setConstrained(c.constrained);
        try {
            runBlocking(cache->localFileURL(c.url));
            FAIL() << c.url << " was fetched";
        } catch (const http::URLError& error) {
            EXPECT_EQ(error.code(), c.code) << c.url;
        }
    }
    // The error codes alone would not show that nothing was sent; the peer's count does.
    EXPECT_EQ(requestsFor("tone.mp3"), 0u);
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST_F(MediaCacheDownloadTest, SimultaneousDownloadsOfOneAddressShareTheStoredFile) {
    // Both tasks are spawned before either is awaited, so they can overlap. Requests are not
    // counted, as each may download for itself; what must hold is one path, one file and whole
    // content.
    auto first = concurrencykit::spawn(concurrencykit::globalExecutor(), cache->localFileURL(media("tone.mp3")));
    auto second = concurrencykit::spawn(concurrencykit::globalExecutor(), cache->localFileURL(media("tone.mp3")));
    const fs::path a = runBlocking(first.value());
    const fs::path b = runBlocking(second.value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(readFile(a), fixture("tone.mp3"));
    EXPECT_EQ(filesIn(folder.path()), 1u);
}

// A prefetch runs by itself, and its owner can end it: a cancelled one
// stops its download at once and leaves nothing behind; none starts without an address.
TEST_F(MediaCacheDownloadTest, APrefetchStoresTheFileAndACancelledOneEndsItsDownloadLeavingNothing) {
    // Without an address there is no task, and the handle returned is not valid.
    EXPECT_FALSE(cache->prefetch(std::nullopt).valid());
    auto done = cache->prefetch(media("ivy.png"));
    runBlocking(done.value());
    EXPECT_TRUE(cache->isCached(media("ivy.png")));

    // The reply is held for 60 s, so the download is still under way when it is cancelled.
    peer.failNext({peers::PeerFailure::Kind::delay, 200, 60s, {}}, 1, "media/tone.mp3");
    auto held = cache->prefetch(media("tone.mp3"));
    // Cancelling before the request arrived might only stop a task that had not begun; waiting for
    // it makes this a cancel in mid-exchange.
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return requestsFor("tone.mp3") == 1; }));
    held.cancel();
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return held.isDone(); }));
    // The task let go of the cache as it ended.
    EXPECT_TRUE(concurrencykit::testing::eventually([&] { return cache.use_count() == 1; }));
    // Checked only once the task has ended, as its partial may exist until then.
    EXPECT_FALSE(cache->isCached(media("tone.mp3")));
    EXPECT_EQ(filesIn(cache->partials()), 0u);
}

}  // namespace
}  // namespace lumora::mediacache
