#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaPlayer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "UI/video/AspectFillVideoView.h"
#include "UI/video/VideoAssets.h"
#include "UI/video/VideoViewModel.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using fernhollowlogger::LogLevel;
using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;

// Runs the event loop until `done` holds; the media backend decodes on its own threads.
bool waitFor(const std::function<bool()>& done, int milliseconds = 15000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const QUrl kLocalClip = QUrl::fromLocalFile(QStringLiteral(LUMORA_VIDEO_FIXTURE));

class VideoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tickerTestClock();
        view.resize(128, 128);
        view.setSceneActiveForTesting(true);
        view.show();
    }
    PlayerView& player() { return *view.playerView(); }
    bool playing() const { return view.viewModel() && view.viewModel()->player()->playbackState() == QMediaPlayer::PlayingState; }

    AspectFillVideoView view;
};

TEST_F(VideoViewTest, ALocalClipShowsAtOnceLoopsMutedAndPausesAndResumes) {
    view.configure(kLocalClip, true, true);
    VideoViewModel* model = view.viewModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->player()->loops(), QMediaPlayer::Infinite);
    EXPECT_TRUE(model->isMuted());
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    ASSERT_TRUE(waitFor([&] { return player().hasFrame() && playing(); }));
    EXPECT_FALSE(player().isFading());
    // The media backend can leave a clip paused before its clock first moved
    // frozen at 0 when it plays again (seen on a loaded machine): the pauses
    // below come once it runs.
    ASSERT_TRUE(waitFor([&] { return model->player()->position() > 0; }));

    // The same address again: the player stays and keeps its place; only the wishes apply.
    view.configure(kLocalClip, true, false);
    EXPECT_EQ(view.viewModel(), model);
    ASSERT_TRUE(waitFor([&] { return model->player()->playbackState() == QMediaPlayer::PausedState; }));
    const qint64 pausedAt = model->player()->position();
    view.configure(kLocalClip, true, true);
    EXPECT_EQ(view.viewModel(), model);
    ASSERT_TRUE(waitFor([&] { return playing(); }));
    EXPECT_GE(model->player()->position(), pausedAt);

    // The application in the background pauses it; back in front it plays on.
    view.setSceneActiveForTesting(false);
    ASSERT_TRUE(waitFor([&] { return model->player()->playbackState() == QMediaPlayer::PausedState; }));
    view.setSceneActiveForTesting(true);
    ASSERT_TRUE(waitFor([&] { return playing(); }));
    EXPECT_EQ(view.viewModel(), model);

    // Looping: it plays past its one second without ending, back to its start.
    // Read from the position, which follows the clock even when a loaded
    // machine drops late frames.
    qint64 last = model->player()->position();
    bool looped = false;
    ASSERT_TRUE(waitFor([&] {
        const qint64 now = model->player()->position();
        looped = looped || now < last;
        last = now;
        return looped;
    }));
    EXPECT_TRUE(playing());
    EXPECT_TRUE(player().hasFrame());

    // Sound wanted: the same player, unmuted.
    view.configure(kLocalClip, false, true);
    EXPECT_EQ(view.viewModel(), model);
    EXPECT_FALSE(model->isMuted());
}

TEST_F(VideoViewTest, ARemoteClipWaitsForItsFirstFrameThenFadesIn) {
    peers::BackendPeer peer;
    view.configure(QUrl(QString::fromStdString(peer.baseURL() + "media/loop.webm")), true, true);
    EXPECT_DOUBLE_EQ(player().opacity(), 0.0);
    ASSERT_TRUE(waitFor([&] { return player().hasFrame(); }));
    // One fade per address, 0.2 s ease-out on the frame ticker's clock.
    EXPECT_TRUE(player().isFading());
    EXPECT_DOUBLE_EQ(player().opacity(), 0.0);
    advanceTicker(100ms);
    EXPECT_GT(player().opacity(), 0.5);
    EXPECT_LT(player().opacity(), 1.0);
    advanceTicker(120ms);
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    EXPECT_FALSE(player().isFading());
}

TEST_F(VideoViewTest, AFailedClipStaysClearWithOneWarningAndTheNextAddressDecidesAfresh) {
    fernhollowlogger::testing::ScopedCapturingLog log{LogLevel::warning};
    peers::BackendPeer peer;
    view.configure(QUrl(QString::fromStdString(peer.baseURL() + "media/missing.webm?token=secret")), true, true);
    ASSERT_TRUE(waitFor([&] { return log->count(LogLevel::warning, "Video") > 0; }));
    // Let the backend report whatever else it has.
    waitFor([] { return false; }, 500);
    const auto warnings = log->take("Video", LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(peer.baseURL() + "media/missing.webm"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("secret"), std::string::npos);
    EXPECT_FALSE(player().hasFrame());
    EXPECT_DOUBLE_EQ(player().opacity(), 0.0);

    view.configure(kLocalClip, true, true);
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    ASSERT_TRUE(waitFor([&] { return player().hasFrame(); }));
}

TEST_F(VideoViewTest, NoAddressReleasesThePlayerAndLeavesTheViewOpaqueAndEmpty) {
    view.configure(kLocalClip, true, true);
    ASSERT_TRUE(waitFor([&] { return player().hasFrame(); }));
    view.configure(std::nullopt, true, true);
    EXPECT_EQ(view.viewModel(), nullptr);
    EXPECT_FALSE(player().hasFrame());
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    view.configure(QUrl(), true, true);
    EXPECT_EQ(view.viewModel(), nullptr);
}

TEST_F(VideoViewTest, ACompiledInClipIsFoundByNameAndShownAtOnceAndAMissingNameIsLoggedOnce) {
    fernhollowlogger::testing::ScopedCapturingLog log{LogLevel::error};
    const auto clip = videoAssetURL("tg_video");
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, QUrl(QStringLiteral("qrc:/UI/video/tg_video.webm")));
    view.configure(clip, true, true);
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    // 32 frames: more shown means it looped.
    ASSERT_TRUE(waitFor([&] { return player().framesShown() > 40; }));
    EXPECT_FALSE(player().isFading());
    EXPECT_TRUE(playing());

    EXPECT_FALSE(videoAssetURL("no_such_clip"));
    EXPECT_FALSE(videoAssetURL("no_such_clip"));
    ASSERT_TRUE(waitFor([&] { return log->count(LogLevel::error, "Video") > 0; }));
    EXPECT_EQ(log->take("Video", LogLevel::error).size(), 1u);
}

TEST_F(VideoViewTest, ADeviceItemIsShownWithoutAFade) {
    QFile file(QStringLiteral(LUMORA_VIDEO_FIXTURE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    view.configure(QUrl(QStringLiteral("https://media.example/clip.webm")), true, true, [&](const QUrl& url) {
        return VideoViewModel::Item::fromDevice(&file, url);
    });
    EXPECT_DOUBLE_EQ(player().opacity(), 1.0);
    ASSERT_TRUE(waitFor([&] { return player().hasFrame(); }));
    EXPECT_FALSE(player().isFading());
}

}  // namespace
}  // namespace lumora::ui
