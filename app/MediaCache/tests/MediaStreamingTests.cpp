/*
 * Plays media through a streaming device while it downloads, against a backend peer on loopback
 * TLS. A player item holds either a stored file or a device that fetches one; the device writes a
 * partial, which is linked into the store once complete. The tests read the device as a player
 * would and then check the bytes, the files left on disk and the requests the peer saw. Downloads
 * advance while the Qt event loop runs, so each wait pumps events instead of sleeping.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "HTTPSession/HTTPSession.h"
#include "MediaCache/qt/MediaPlayerItem.h"
#include "NetworkPath/NetworkPath.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/tls/TestCertificates.h"
#include "tests/support/TemporaryFolder.h"
#include "MediaCache/tests/MediaPeerSupport.h"

namespace lumora::mediacache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace testing;

// Reads as a player would: whatever is there at each readyRead, until the end
// (the deadline only keeps a broken download from hanging the run).
std::string readToEnd(StreamingMediaDevice& device, int* readyReads = nullptr) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    QObject::connect(&device, &QIODevice::readyRead, &device, [&] {
        if (readyReads) ++*readyReads;
        bytes += device.readAll().toStdString();
    });
    while (!device.isFinished() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass delivers signals still queued when the device finished, and the last readAll
    // takes bytes that no signal announced.
    QCoreApplication::processEvents();
    bytes += device.readAll().toStdString();
    return bytes;
}

using MediaStreamingTest = MediaPeerTest;

TEST_F(MediaStreamingTest, TheDeviceYieldsTheFileAsItArrivesAndTheStoreThenHoldsIt) {
    auto cache = make();
    // Slowed to small chunks, the body arrives over several turns of the event loop, which the
    // readyRead count below depends on.
    peer.failNext({peers::PeerFailure::Kind::slowChunks, 200, 5ms, {}, 8192}, 1, "media/tone.mp3");
    MediaPlayerItem item = playerItem(cache, session, media("tone.mp3"));
    ASSERT_FALSE(item.file);
    ASSERT_TRUE(item.device);
    int readyReads = 0;
    EXPECT_EQ(readToEnd(*item.device, &readyReads), fixture("tone.mp3"));
    EXPECT_FALSE(item.device->hasFailed());
    EXPECT_TRUE(item.device->atEnd());
    // Six chunks: the bytes were handed out before the download ended.
    EXPECT_GT(readyReads, 1);
    // Must hold before the next line, which dereferences the optional that existingFile returns.
    ASSERT_TRUE(cache->isCached(media("tone.mp3")));
    EXPECT_EQ(readFile(*cache->existingFile(media("tone.mp3"))), fixture("tone.mp3"));

    // The item going takes its partial; the stored link stays.
    item = {};
    EXPECT_EQ(filesIn(cache->partials()), 0u);
    EXPECT_EQ(filesIn(folder.path()), 1u);

    // Stored now: the next item is the file, without a request.
    const MediaPlayerItem again = playerItem(cache, session, media("tone.mp3"));
    EXPECT_EQ(again.file, cache->existingFile(media("tone.mp3")));
    EXPECT_FALSE(again.device);
    EXPECT_EQ(requestsFor("tone.mp3"), 1u);
}

TEST_F(MediaStreamingTest, AFailedStreamEndsWithAnErrorAndFilesNothing) {
    struct Case {
        const char* name;
        std::optional<peers::PeerFailure> failure;
        std::string url;
        double timeout;
        std::uint64_t sizeLimit;
        bool constrained;
        std::size_t requests;
    };
    const std::string tone = "tone.mp3";
    // The last two cases expect no request at all: this cache does not allow plain http, even on
    // loopback, and a constrained path stops the download before it starts. In the third case the
    // limit of 20000 bytes is smaller than the file.
    const Case cases[] = {
        {"404", peers::PeerFailure{peers::PeerFailure::Kind::status, 404, {}, {}}, media(tone), 60, 1u << 30, false, 1},
        {"stall after the head", peers::PeerFailure{peers::PeerFailure::Kind::stallAfterHead, 200, {}, {}}, media(tone),
         0.3, 1u << 30, false, 1},
        {"larger than the store", peers::PeerFailure{peers::PeerFailure::Kind::slowChunks, 200, 5ms, {}, 8192},
         media(tone), 60, 20000, false, 1},
        {"plain http", std::nullopt, "http://127.0.0.1:" + std::to_string(peer.port()) + "/media/" + tone, 60, 1u << 30,
         false, 0},
        {"constrained path", std::nullopt, media(tone), 60, 1u << 30, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer and the folder are shared by all cases, so the request log is emptied here to
        // make each count its own.
        peer.clearRequests();
        path->setConstrained(c.constrained);
        if (c.failure) peer.failNext(*c.failure, 1, "media/" + tone);
        auto cache = make(c.timeout, c.sizeLimit);
        MediaPlayerItem item = playerItem(cache, session, c.url);
        // Even a refused download yields a device, so a player learns of the failure in one way,
        // through the device.
        ASSERT_TRUE(item.device);
        const std::string bytes = readToEnd(*item.device);
        // Shows that the read loop ended because the device finished, not because its deadline
        // passed.
        EXPECT_TRUE(item.device->isFinished());
        EXPECT_TRUE(item.device->hasFailed());
        EXPECT_FALSE(item.device->errorString().isEmpty());
        // An error body is never handed to the player, and a cut stream only what arrived.
        EXPECT_EQ(bytes, fixture(tone).substr(0, bytes.size()));
        EXPECT_LE(bytes.size(), c.sizeLimit);
        EXPECT_FALSE(cache->isCached(media(tone)));
        // The partial lives as long as the item, so the item has to go before the files are
        // counted.
        item = {};
        EXPECT_EQ(filesIn(folder.path()), 0u);
        EXPECT_EQ(requestsFor(tone), c.requests);
        // A failure that no request used up would otherwise be met by the next case.
        peer.clearFailures();
    }
}

TEST_F(MediaStreamingTest, AnItemThatGoesMidwayStopsItsDownloadAndLeavesNothing) {
    auto cache = make();
    // Slower and in smaller chunks than in the first test, so that the download is still running
    // when the item is dropped.
    peer.failNext({peers::PeerFailure::Kind::slowChunks, 200, 50ms, {}, 4096}, 1, "media/tone.mp3");
    MediaPlayerItem item = playerItem(cache, session, media("tone.mp3"));
    std::string first;
    QObject::connect(item.device.get(), &QIODevice::readyRead, item.device.get(),
                     [&] { first += item.device->readAll().toStdString(); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (first.empty() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Without a first byte the item would be dropped before streaming began, and the test would
    // prove nothing about stopping midway.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, fixture("tone.mp3").substr(0, first.size()));
    item = {};
    // Let the cancelled download wind down: its partial goes with the download's
    // task, and the session must not be torn down under a transfer still running.
    const auto windDown = std::chrono::steady_clock::now() + 20s;
    // The folder is empty once the partial is gone, since nothing was stored; the deadline bounds
    // the wait if it stays.
    while (filesIn(folder.path()) != 0 && std::chrono::steady_clock::now() < windDown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(cache->isCached(media("tone.mp3")));
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

}  // namespace
}  // namespace lumora::mediacache
