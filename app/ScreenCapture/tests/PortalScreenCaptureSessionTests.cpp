/*
 * Drives a capture session from start to stop against a scripted portal and checks the states it
 * publishes, the frames it delivers and the lines the portal reports about the cast. The fixture
 * wires an output and a state watcher to the session before starting it, and both append to lists
 * under one mutex. The tests run on their own thread, so they poll those lists with spinUntil and
 * never assume that something has already arrived.
 */
#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"
#include "ScreenCastCapture/PortalCaptureStream.h"
#include "tests/peers/dbus/ScreenCastTest.h"

namespace lumora::screencapture {
namespace {

using namespace concurrencykit;

ScreenCaptureState stopped(StopReason reason) { return {ScreenCaptureState::Stopped{std::move(reason)}}; }
const ScreenCaptureState kActivating{ScreenCaptureState::Activating{}};
const ScreenCaptureState kRunning{ScreenCaptureState::Running{}};

// The app's capture session over the desktop's screen cast: the stand-in
// portal on a private bus, its video on a private PipeWire daemon, one
// display the size of its picture.
class PortalScreenCaptureSessionTest : public peers::ScreenCastTest {
protected:
    PortalScreenCaptureSessionTest() : ScreenCastTest(QStringLiteral("screen-capture-session")) {}

    // The base SetUp can skip the test, but that only returns from the base. The check here keeps
    // the rest of the setup from running for a skipped test.
    void SetUp() override {
        ScreenCastTest::SetUp();
        if (IsSkipped()) return;
        topology->setDisplays({{7, {0, 0, 320, 240}, 1}}, 7);
    }

    // Connects the output and the state watcher before start(), so the first state and the first
    // frame have somewhere to go. The callbacks capture the fixture, so a session must be stopped
    // before the fixture goes away.
    std::shared_ptr<ScreenCaptureSession> startSession() {
        platform::PortalScreenCast::Options options;
        // The flag tells a waiting test that the session has got as far as asking for its token.
        // The token is whatever an earlier session of the same test saved, or the initial null
        // string.
        options.loadRestoreToken = [this] {
            // Just before the desktop is asked to show its dialog.
            choosing = true;
            return kept;
        };
        options.saveRestoreToken = [this](const QString& token) { kept = token; };
        // Far below the 60'000 ms the tests poll for, so a start that runs into this limit still
        // has time to report its end.
        options.firstFrameMs = 3'000;
        auto make = makeScreenCaptureSessionFactory(
            {.makeStream = screencastcapture::makePortalCaptureStreamFactory(*connection, std::move(options)),
             .topology = topology});
        auto session = make({ScreenCaptureConfiguration::Video{10, true, std::nullopt, 3, fourCharCode("BGRA")}},
                            ActiveDisplayContentFilter{false, false}, NativeSizeCompositor{});
        session->addOutput(std::make_shared<ScreenCaptureSessionOutput>([this](const CapturedFrame& frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        }));
        // The loop ends when the state stream does. The lock is taken after the co_await, so the
        // mutex is never held while the task is suspended.
        spawn(globalExecutor(), [this, states = session->sharedState()]() mutable -> Task<void> {
            while (auto state = co_await states.next()) {
                std::lock_guard lock(mutex);
                seen.push_back(*state);
            }
        });
        session->start();
        return session;
    }
    // Returns a copy made under the lock, so callers can compare it while the watcher goes on
    // appending.
    std::vector<ScreenCaptureState> states() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Gives up after 60 seconds and returns false, so a task that hangs fails the caller's ASSERT
    // instead of blocking the whole run.
    static bool run(Task<void> task) {
        auto handle = spawn(globalExecutor(), std::move(task));
        return spinUntil([&] { return handle.isDone(); }, 60'000);
    }

    std::shared_ptr<displaycapture::InMemoryDisplayTopology> topology =
        std::make_shared<displaycapture::InMemoryDisplayTopology>();
    QString kept;
    bool choosing = false;
    // Guards seen and frames, which the session's callbacks fill while the test reads them.
    std::mutex mutex;
    std::vector<ScreenCaptureState> seen;
    std::vector<CapturedFrame> frames;
};

TEST_F(PortalScreenCaptureSessionTest, ASharedScreenRunsOnTheDesktopsCastAndItsStopClosesTheCast) {
    peers::GlobalShortcutsPortal portal;
    auto session = startSession();
    ASSERT_TRUE(spinUntil([&] { return frameCount() >= 2; }, 60'000));
    EXPECT_EQ(states(), (std::vector{kActivating, kRunning}));
    {
        // The block ends the lock before states() is called below. That method takes the same
        // mutex, which is not recursive, so holding it any longer would deadlock.
        std::lock_guard lock(mutex);
        const auto& frame = frames.front();
        ASSERT_EQ(frame.width(), 320);
        ASSERT_EQ(frame.height(), 240);
        // The portal's pattern's red corner, as BGRA.
        const auto* pixel = frame.pixelBuffer.data.data();
        // Blue and green are 0, red and alpha are 0xff. With red and blue swapped, the first byte
        // would be 0xff.
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[2], 0xff);
        EXPECT_EQ(pixel[3], 0xff);
    }
    ASSERT_TRUE(run(session->stop()));
    // The end of stop() does not mean that the watcher task has recorded the last state yet, so
    // the third entry is waited for.
    ASSERT_TRUE(spinUntil([&] { return states().size() >= 3; }));
    EXPECT_EQ(states().back(), stopped({StopReason::User{}}));
    // The lines come in order, so the select and start lines have to be read off before the
    // closing one can be compared.
    EXPECT_TRUE(nextCastLine(portal).has_value());  // select
    EXPECT_TRUE(nextCastLine(portal).has_value());  // start
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast closed-by-app"));
}

// How the share ends when the desktop will not give it, or ends it.
TEST_F(PortalScreenCaptureSessionTest, ADesktopThatEndsOrRefusesTheShareStopsTheSession) {
    struct Case {
        const char* mode;         // how the portal answers
        const char* midway;       // what the desktop does once frames flow, if anything
        ScreenCaptureState last;  // what the session reports
    };
    const Case cases[] = {
        {"serve", "screencast-close", stopped({StopReason::System{}})},
        {"cancel", nullptr,
         stopped({StopReason::Failed{
             {ScreenCaptureError::Kind::streamStopped, "the screen share was cancelled in the desktop's dialog"}}})},
        {"no-stream", nullptr,
         stopped({StopReason::Failed{{ScreenCaptureError::Kind::streamStopped, "the desktop's screen cast sent no picture"}}})},
    };
    peers::GlobalShortcutsPortal portal;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        {
            // All cases share one fixture. The session of the round before was stopped at the end
            // of its round, and what it left behind would spoil the checks on front() and on the
            // frame count.
            std::lock_guard lock(mutex);
            seen.clear();
            frames.clear();
        }
        // The mode has to reach the portal before the session starts, since starting is what makes
        // the session ask it.
        portal.send(std::string("screencast ") + each.mode);
        auto session = startSession();
        if (each.midway) {
            ASSERT_TRUE(spinUntil([&] { return frameCount() >= 1; }, 60'000));
            portal.send(each.midway);
        }
        ASSERT_TRUE(spinUntil(
            [&] {
                // One copy serves both the empty check and back(), so the two look at the same
                // list.
                const auto now = states();
                return !now.empty() && std::holds_alternative<ScreenCaptureState::Stopped>(now.back().value);
            },
            60'000));
        // Only the ends are compared, because a served share can pass through Running on its way
        // while a refused one has no picture to run on.
        EXPECT_EQ(states().front(), kActivating);
        EXPECT_EQ(states().back(), each.last);
        if (!each.midway) EXPECT_EQ(frameCount(), 0u);
        // The session has already stopped by itself here, and stop() must still complete.
        ASSERT_TRUE(run(session->stop()));
    }
}

// The person gives up while the desktop's dialog is still up: the share
// stops as theirs, and the portal's session is closed (its dialog with it).
TEST_F(PortalScreenCaptureSessionTest, AShareStoppedWhileTheDesktopsDialogIsUpClosesTheCast) {
    peers::GlobalShortcutsPortal portal;
    portal.send("screencast hold");
    auto session = startSession();
    // Stopping before this point could end the session before it has asked the portal for
    // anything, and there would be no cast to see closed.
    ASSERT_TRUE(spinUntil([&] { return choosing; }, 60'000));
    ASSERT_TRUE(run(session->stop()));
    const auto asked = nextCastLine(portal);
    ASSERT_TRUE(asked && asked->starts_with("screencast select"));
    // The line right after select must be the close, which also shows that the cast was not
    // started in between.
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast closed-by-app"));
    ASSERT_TRUE(spinUntil([&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (std::vector{kActivating, stopped({StopReason::User{}})}));
    EXPECT_EQ(frameCount(), 0u);
}

}  // namespace
}  // namespace lumora::screencapture

int main(int argc, char** argv) {
    // Qt's D-Bus connections need an application object, so it is created before the first test
    // and outlives the last.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
