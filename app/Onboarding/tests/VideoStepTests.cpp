// The overlay controller on a scripted player, and the real clip through
// the UI kit's player on the media backend (off screen).

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "Onboarding/widgets/VideoStep.h"

using namespace lumora;
using namespace lumora::onboarding;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;

namespace {

// Returns the last value of `done`, not whether the deadline passed, so a condition met by the
// final round of events still counts. If `done` already holds, no event is processed at all.
bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        // With no outer event loop running, processEvents leaves deferred deletions queued, which
        // is why a second call delivers them. Without that call, waiting for a player to be
        // destroyed would run to the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // What the overlay released with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The record a test reads after the player may already be gone. `current` is set while a
// ScriptedPlayer lives and null once it is destroyed, so it also serves to observe the release.
struct Script {
    int plays = 0;
    int pauses = 0;
    std::string url;
    OverlayPlayer* current = nullptr;
};

// Plays nothing and never reports by itself: a test ends the playback by calling the inherited
// callbacks on `Script::current`.
class ScriptedPlayer final : public OverlayPlayer {
public:
    // The body has to go through `script_`, since the parameter has been moved from by then.
    explicit ScriptedPlayer(std::shared_ptr<Script> script) : script_(std::move(script)) { script_->current = this; }
    ~ScriptedPlayer() override { script_->current = nullptr; }
    void play() override { ++script_->plays; }
    void pause() override { ++script_->pauses; }
    QWidget* makeSurface(QWidget* parent) override { return new QWidget(parent); }

private:
    std::shared_ptr<Script> script_;
};

// Must stay where it was built: `onAdvance` captures `this`, so a copy would count into the
// original. `script` is declared before `controller` because the controller's initializer reads
// it.
struct Overlay {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<VideoOverlayController> controller =
        std::make_shared<VideoOverlayController>([script = script](const std::string& url) {
            script->url = url;
            return std::make_unique<ScriptedPlayer>(script);
        });
    int advances = 0;
    std::function<void()> onAdvance = [this] { ++advances; };

    // The address carries a query so that the log check can show it is cut off before logging.
    void present() { controller->present("https://cdn.example.com/intro.webm?sig=secret", onAdvance, QGuiApplication::primaryScreen()); }
};

}  // namespace

// Runs each way of ending the overlay through the same checks: one window, one playback, one
// advance, and nothing reopened afterwards.
TEST(VideoOverlayControllerTest, PresentsOnceAndAdvancesOnceWhateverEndsIt) {
    struct Case {
        const char* title;
        std::function<void(OverlayPlayer&, VideoOverlayController&)> end;
    };
    const Case cases[] = {
        {"end", [](OverlayPlayer& player, VideoOverlayController&) { player.onPlayedToEnd(); }},
        {"failure to play to the end", [](OverlayPlayer& player, VideoOverlayController&) { player.onFailedToPlayToEnd(); }},
        {"skip twice",
         [](OverlayPlayer&, VideoOverlayController& controller) {
             // The button is fetched once and clicked twice, although the first click already ends
             // the overlay. This relies on the overlay's widgets being deleted later and not
             // inside the click.
             auto* skip = controller.overlayView()->skipButton();
             skip->click();
             skip->click();
         }},
        {"skip during the end report",
         [](OverlayPlayer& player, VideoOverlayController& controller) {
             auto* skip = controller.overlayView()->skipButton();
             // Puts the skip inside the player's own report: the click advances first, then the
             // controller's original handler runs and must not advance again. The capture copies
             // that handler before the assignment replaces it; reading the member inside the
             // lambda instead would call itself without end.
             player.onPlayedToEnd = [skip, end = player.onPlayedToEnd] {
                 skip->click();
                 end();
             };
             player.onPlayedToEnd();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScopedCapturingLog log;
        Overlay overlay;
        overlay.present();
        // An assertion and not an expectation, because the next lines dereference the window.
        ASSERT_NE(overlay.controller->window(), nullptr);
        EXPECT_TRUE(overlay.controller->window()->isVisible());
        EXPECT_EQ(overlay.controller->window()->geometry(), QGuiApplication::primaryScreen()->geometry());
        EXPECT_EQ(overlay.script->plays, 1);
        EXPECT_EQ(log->take("onboarding.video", LogLevel::info),
                  std::vector<std::string>{"onboarding video url=https://cdn.example.com/intro.webm"});
        // A second present while shown only replaces the callback.
        overlay.present();
        EXPECT_EQ(overlay.script->plays, 1);

        c.end(*overlay.script->current, *overlay.controller);
        EXPECT_EQ(overlay.advances, 1);
        EXPECT_TRUE(overlay.controller->didAdvance());
        // The window is gone from the controller as soon as the ending call returns, while the
        // player is released only once events run, hence the wait that follows.
        EXPECT_EQ(overlay.controller->window(), nullptr);
        EXPECT_TRUE(waitFor([&] { return overlay.script->current == nullptr; }));
        // At least one pause is required; how many an ending makes is left open.
        EXPECT_GE(overlay.script->pauses, 1);

        // Re-entry after an advance stores the callback and opens nothing.
        overlay.present();
        EXPECT_EQ(overlay.controller->window(), nullptr);
        EXPECT_EQ(overlay.advances, 1);
    }
}

// A load failure takes two steps: the callback returns without advancing, and the advance comes
// once the event loop runs.
TEST(VideoOverlayControllerTest, AFailedStatusIsLoggedAndAdvancesFromTheEventLoop) {
    ScopedCapturingLog log;
    Overlay overlay;
    overlay.present();
    overlay.script->current->onFailed("Could not demultiplex stream");
    // Still zero here, which proves that the advance is not made from inside the player's
    // callback.
    EXPECT_EQ(overlay.advances, 0);
    ASSERT_TRUE(waitFor([&] { return overlay.advances == 1; }));
    EXPECT_EQ(log->take("onboarding.video", LogLevel::error),
              std::vector<std::string>{
                  "onboarding video failed to load; advancing past video step: Could not demultiplex stream"});
    EXPECT_EQ(overlay.controller->window(), nullptr);
}

TEST(VideoOverlayControllerTest, WithoutAnAddressItAdvancesAtOnceAndATearDownAllowsAnotherPresent) {
    {
        ScopedCapturingLog log;
        Overlay overlay;
        overlay.controller->present(std::nullopt, overlay.onAdvance, QGuiApplication::primaryScreen());
        EXPECT_EQ(overlay.advances, 1);
        EXPECT_EQ(overlay.controller->window(), nullptr);
        EXPECT_EQ(log->take("onboarding.video", LogLevel::error),
                  std::vector<std::string>{"no playable onboarding video source; advancing past video step"});
    }
    Overlay overlay;
    overlay.present();
    overlay.controller->tearDown();
    EXPECT_EQ(overlay.controller->window(), nullptr);
    EXPECT_EQ(overlay.advances, 0);
    // Unlike an advance, a teardown leaves the controller ready for use: the window returns and
    // the play count goes from 1 to 2.
    overlay.present();
    ASSERT_NE(overlay.controller->window(), nullptr);
    EXPECT_EQ(overlay.script->plays, 2);
}

TEST(VideoStepViewTest, ShowingPresentsAndHidingTearsDownWithoutAdvancing) {
    auto script = std::make_shared<Script>();
    int advances = 0;
    QWidget window;
    // `window` owns the view and shows or hides it along with itself. Since `window` is declared
    // after `advances`, the view is destroyed before the counter its callback refers to.
    auto* view = new VideoStepView("https://cdn.example.com/intro.webm", [&] { ++advances; },
                                   [script](const std::string&) { return std::make_unique<ScriptedPlayer>(script); }, &window);
    window.resize(720, 600);
    window.show();
    ASSERT_NE(view->controller().window(), nullptr);
    EXPECT_EQ(view->tracking().screen().rawValue, "onboarding_video");
    window.hide();
    EXPECT_EQ(view->controller().window(), nullptr);
    window.show();
    ASSERT_NE(view->controller().window(), nullptr);
    view->controller().overlayView()->skipButton()->click();
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(view->controller().window(), nullptr);
}

// The controllers here are built without a player factory, so the default player opens real files.
TEST(VideoStepPlaybackTest, TheFixtureClipPlaysToItsEndAndATruncatedCopyFails) {
    {
        ScopedCapturingLog log;
        auto controller = std::make_shared<VideoOverlayController>();
        int advances = 0;
        controller->present(QUrl::fromLocalFile(QStringLiteral(LUMORA_VIDEO_FIXTURE)).toString().toStdString(),
                            [&] { ++advances; }, QGuiApplication::primaryScreen());
        ASSERT_TRUE(waitFor([&] { return advances > 0; }));
        EXPECT_EQ(advances, 1);
        // A failure would advance as well, so the count alone proves little; the empty error log
        // is what rules out a failed load.
        EXPECT_TRUE(log->take("onboarding.video", LogLevel::error).empty());
    }
    // Declared before the second controller and so destroyed after it: the folder, which is
    // removed with this object, outlasts the playback.
    QTemporaryDir folder;
    QFile source(QStringLiteral(LUMORA_VIDEO_FIXTURE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString truncated = folder.filePath("truncated.webm");
    QFile copy(truncated);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // Keeps the leading eighth, so a clip of 80000 bytes would be cut to its first 10000.
    copy.write(bytes.left(bytes.size() / 8));
    // Closing flushes the buffered bytes to disk before the player opens the file by its path.
    copy.close();

    ScopedCapturingLog log;
    auto controller = std::make_shared<VideoOverlayController>();
    int advances = 0;
    controller->present(QUrl::fromLocalFile(truncated).toString().toStdString(), [&] { ++advances; },
                        QGuiApplication::primaryScreen());
    ASSERT_TRUE(waitFor([&] { return advances > 0; }));
    EXPECT_EQ(advances, 1);
    // The backend reports the cut either as a failed load (logged) or as a
    // failure to play to the end (not logged); both end the step once.
    for (const auto& line : log->take("onboarding.video", LogLevel::error)) {
        EXPECT_TRUE(line.starts_with("onboarding video failed to load; advancing past video step: ")) << line;
    }
}
