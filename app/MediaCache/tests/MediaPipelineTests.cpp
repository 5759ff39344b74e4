/*
 * Runs the Qt picture pipeline and its data loader over a real cache and a local backend peer.
 * Pictures go from the peer through the cache's store to a decoded QImage, and the peer's request
 * log shows whether a load came from the network or from disk. Failures take the same path and
 * must come out as the pipeline's own error type.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "MediaCache/qt/MediaPipeline.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::mediacache {
namespace {

using concurrencykit::runBlocking;
using imagepipeline::ImagePipelineError;

TEST(MediaTypes, AudioAndVideoByTheSystemsTypeDatabase) {
    struct Case {
        const char* extension;
        bool audiovisual;
    };
    // The upper-case MP3 row shows that the lookup ignores case. Unknown and empty extensions
    // answer false rather than failing.
    for (const Case& c : std::array<Case, 10>{{
             {"mp3", true},
             {"MP3", true},
             {"mp4", true},
             {"m4a", true},
             {"ogg", true},
             {"webm", true},
             {"png", false},
             {"json", false},
             {"nosuchtype", false},
             {"", false},
         }}) {
        EXPECT_EQ(isAudiovisualExtension(c.extension), c.audiovisual) << c.extension;
    }
}

class MediaPipelineTest : public ::testing::Test {
protected:
    // The members depend on their order: the cache is built from the folder's path, so the folder
    // must come first.
    peers::BackendPeer peer;
    testsupport::TemporaryFolder folder{"lumora-media"};
    std::shared_ptr<MediaCache> cache = MediaCache::make(
        {.directory = folder.path(), .isAudiovisual = isAudiovisualExtension, .allowLoopbackHTTP = true});

    std::string media(const std::string& name) const { return peer.baseURL() + "media/" + name; }
    std::size_t requestsFor(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) count += request.path == "media/" + name ? 1 : 0;
        return count;
    }
};

TEST_F(MediaPipelineTest, APictureLoadedOnceIsFiledAndAnotherPipelineReadsItFromTheStore) {
    const QImage first = runBlocking(makeMediaPipeline(cache)->image({media("ivy.png"), {}}));
    EXPECT_EQ(first.size(), QSize(240, 320));
    EXPECT_TRUE(cache->isCached(media("ivy.png")));

    // A second pipeline cannot draw on anything the first one holds itself, so with one request
    // counted in the end, this picture came from the store.
    const QImage second = runBlocking(makeMediaPipeline(cache)->image({media("ivy.png"), {}}));
    EXPECT_EQ(second.size(), QSize(240, 320));
    EXPECT_EQ(requestsFor("ivy.png"), 1u);
}

TEST_F(MediaPipelineTest, TheCachesFailuresBecomeThePipelines) {
    // The 404 is set for a single answer, enough for the one case that asks the peer for this
    // picture.
    peer.answerStatus(404, 1, "media/ivy.png");
    struct Case {
        std::string url;
        ImagePipelineError::Kind kind;
    };
    for (const Case& c : {Case{media("ivy.png"), ImagePipelineError::Kind::status},
                          Case{"ftp://127.0.0.1/media/ivy.png", ImagePipelineError::Kind::unsupportedScheme}}) {
        try {
            runBlocking(makeMediaDataLoader(cache)->load(c.url));
            // Reached only if load returns; an exception of another type escapes the catch and
            // fails the test as well.
            FAIL() << c.url << " loaded";
        } catch (const ImagePipelineError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.url;
        }
    }
    EXPECT_FALSE(cache->isCached(media("ivy.png")));
}

}  // namespace
}  // namespace lumora::mediacache
