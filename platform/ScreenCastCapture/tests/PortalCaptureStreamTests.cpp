#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ScreenCastCapture/PortalCaptureStream.h"
#include "tests/peers/dbus/ScreenCastTest.h"

namespace lumora::screencastcapture {
namespace {

using namespace concurrencykit;
using displaycapture::CaptureFilter;
using displaycapture::CaptureStream;
using displaycapture::CaptureStreamConfiguration;
using displaycapture::CaptureStreamError;
using displaycapture::CaptureStreamFrame;
using ErrorKind = CaptureStreamError::Kind;

// What a running grab handed over: its frames, and what its delegate heard.
struct Told {
    // Frames arrive on the frame queue's thread while the test reads from its own, so both lists
    // and the error are guarded.
    std::mutex mutex;
    std::vector<CaptureStreamFrame> frames;
    std::optional<std::pair<ErrorKind, std::string>> error;
    // Counts the delegate's calls, since the error alone would not show that it was told twice.
    int stops = 0;

    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::optional<std::pair<ErrorKind, std::string>> stoppedWith() {
        std::lock_guard lock(mutex);
        return error;
    }
};

// One byte-order pixel of a BGRA frame, as 0xRRGGBB, with its alpha apart.
struct Pixel {
    std::uint32_t rgb;
    std::uint8_t alpha;
};
// For x 10, y 10 in rows of 1280 bytes the pixel starts at byte 12840. Red lies there as 00 00 ff
// ff and reads back as rgb 0xff0000 with alpha 0xff. The caller keeps x and y inside the frame;
// nothing here checks them.
Pixel pixelAt(const CaptureStreamFrame& frame, int x, int y) {
    const auto* p = frame.pixels.data() + std::size_t(y) * std::size_t(frame.bytesPerRow) + std::size_t(x) * 4;
    return {std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0], p[3]};
}

// The stand-in portal's screen cast on a private bus, its video on a private
// PipeWire daemon; the main executor is Qt's event loop, spun by the test.
class PortalCaptureStreamTest : public peers::ScreenCastTest {
protected:
    PortalCaptureStreamTest() : ScreenCastTest(QStringLiteral("screencast-capture")) {}

    // The portal's pattern is 320 × 240: a display of that many points.
    static CaptureFilter patternDisplay() {
        CaptureFilter filter;
        // With as many points as the pattern has pixels the scale is 1, so source rectangles in
        // these tests can be read directly as pixels.
        filter.display = {1, {0, 0, 320, 240}, 1};
        return filter;
    }

    std::shared_ptr<CaptureStream> make(const std::shared_ptr<Told>& told, CaptureStreamConfiguration configuration = {},
                                        int firstFrameMs = 10'000) {
        platform::PortalScreenCast::Options options;
        // The token lives in the fixture, so a later stream in the same test starts with the
        // choice an earlier one saved. These callbacks use the fixture, which has to outlive the
        // stream.
        options.loadRestoreToken = [this] { return kept; };
        options.saveRestoreToken = [this](const QString& token) { kept = token; };
        options.firstFrameMs = firstFrameMs;
        displaycapture::CaptureStreamDelegate delegate;
        // Both callbacks share ownership of the record, so a late frame still has somewhere to go
        // after the test lets go of it.
        delegate.didStopWithError = [told](const CaptureStreamError& error) {
            std::lock_guard lock(told->mutex);
            ++told->stops;
            told->error = std::pair(error.kind(), std::string(error.what()));
        };
        auto stream = makePortalCaptureStreamFactory(*connection, std::move(options))(patternDisplay(), configuration, delegate);
        stream->addOutput(
            [told](const CaptureStreamFrame& frame) {
                std::lock_guard lock(told->mutex);
                told->frames.push_back(frame);
            },
            frameQueue);
        return stream;
    }

    // Runs `task` to its end with the event loop spinning; its failure's text, or none.
    static std::optional<std::string> run(Task<void> task) {
        // The task runs on the global executor while this thread spins the loop. Waiting here
        // without spinning would block the main executor that the task hops onto.
        auto handle = spawn(globalExecutor(), std::move(task));
        spinUntil([&] { return handle.isDone(); }, 60'000);
        // Returned as a text like any failure, so the caller's comparison fails and prints it.
        if (!handle.isDone()) return "did not end";
        try {
            // Rethrows what the task threw; only its text is kept.
            handle.result();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    // Serial, so frames are recorded in the order they were taken, which the pace check between
    // neighbours relies on.
    std::shared_ptr<Executor> frameQueue = SerialExecutor::makeWithThread("test.frames");
    QString kept;
};

TEST_F(PortalCaptureStreamTest, FramesAreThePortalsPictureAtTheConfiguredPaceAndStoppingClosesTheSession) {
    peers::GlobalShortcutsPortal portal;
    auto told = std::make_shared<Told>();
    CaptureStreamConfiguration configuration;
    configuration.minimumFrameInterval = std::chrono::milliseconds(250);
    auto stream = make(told, configuration);
    // No value means the task ended without throwing.
    ASSERT_EQ(run(stream->startCapture()), std::nullopt);
    EXPECT_EQ(kept, QStringLiteral("screencast-choice-1"));
    ASSERT_TRUE(spinUntil([&] { return told->frameCount() >= 3; }, 60'000));
    ASSERT_EQ(run(stream->stopCapture()), std::nullopt);
    // The portal's own session is closed, and so is the share.
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast select types=3 persist=2 restore="));
    const auto started = nextCastLine(portal);
    ASSERT_TRUE(started && started->starts_with("screencast start node="));
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast closed-by-app"));
    // A stop the caller asked for is not reported to the delegate.
    EXPECT_EQ(told->stoppedWith(), std::nullopt);

    // Frames still queued at the stop may arrive during the checks, so the lock is held
    // throughout.
    std::lock_guard lock(told->mutex);
    for (std::size_t i = 0; i < told->frames.size(); ++i) {
        const auto& frame = told->frames[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(frame.status, CaptureStreamFrame::Status::complete);
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 240);
        ASSERT_EQ(frame.bytesPerRow, 320 * 4);
        ASSERT_GE(frame.pixels.size(), std::size_t(320 * 4 * 240));
        // Red, green / blue, white, opaque: the portal's pattern, in BGRA.
        EXPECT_EQ(pixelAt(frame, 10, 10).rgb, 0xff0000u);
        EXPECT_EQ(pixelAt(frame, 310, 10).rgb, 0x00ff00u);
        EXPECT_EQ(pixelAt(frame, 10, 230).rgb, 0x0000ffu);
        EXPECT_EQ(pixelAt(frame, 310, 230).rgb, 0xffffffu);
        EXPECT_EQ(pixelAt(frame, 10, 10).alpha, 0xff);
        // Never sooner than the interval after the one before.
        if (i > 0) {
            // In nanoseconds: 250 ms is 250,000,000. There is no upper bound, as a slow machine
            // may deliver later. The first frame has none before it to compare with.
            EXPECT_GE(*frame.presentationTime - *told->frames[i - 1].presentationTime, 250'000'000);
        }
    }
}

// The configured size (the source's shape kept) and the source rectangle.
TEST_F(PortalCaptureStreamTest, FramesHaveTheConfiguredSizeAndCrop) {
    struct Corner {
        int x, y;
        std::uint32_t rgb;
    };
    struct Case {
        const char* name;
        int width, height;
        std::optional<windowsystem::Rect> sourceRect;
        int expectedWidth, expectedHeight;
        std::vector<Corner> corners;
    };
    // A size of 0 × 0 keeps the source's scale. For 640 × 240 the factor is the smaller of 640 /
    // 320 = 2 and 240 / 240 = 1, so the frame stays 320 × 240. The lower right quarter is white
    // all over, and the top half is red on the left and green on the right. Corners are probed a
    // few pixels inside the edges, away from where smooth scaling blends colours.
    const Case cases[] = {
        {"half the size",
         160,
         120,
         std::nullopt,
         160,
         120,
         {{5, 5, 0xff0000}, {155, 5, 0x00ff00}, {5, 115, 0x0000ff}, {155, 115, 0xffffff}}},
        {"a wider size keeps the shape", 640, 240, std::nullopt, 320, 240, {{10, 10, 0xff0000}, {310, 230, 0xffffff}}},
        {"the lower right quarter",
         0,
         0,
         windowsystem::Rect{160, 120, 160, 120},
         160,
         120,
         {{5, 5, 0xffffff}, {155, 115, 0xffffff}}},
        {"the top half", 0, 0, windowsystem::Rect{0, 0, 320, 120}, 320, 120, {{10, 10, 0xff0000}, {310, 110, 0x00ff00}}},
    };
    peers::GlobalShortcutsPortal portal;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh record and stream for each case, since a stream cannot be started twice.
        auto told = std::make_shared<Told>();
        CaptureStreamConfiguration configuration;
        configuration.minimumFrameInterval = std::chrono::milliseconds(100);
        configuration.width = each.width;
        configuration.height = each.height;
        configuration.sourceRect = each.sourceRect;
        auto stream = make(told, configuration);
        ASSERT_EQ(run(stream->startCapture()), std::nullopt);
        // One frame is enough: the configuration is set before the start, so even the first has
        // the size and crop.
        ASSERT_TRUE(spinUntil([&] { return told->frameCount() >= 1; }, 60'000));
        ASSERT_EQ(run(stream->stopCapture()), std::nullopt);
        std::lock_guard lock(told->mutex);
        const auto& frame = told->frames.front();
        ASSERT_EQ(frame.width, each.expectedWidth);
        ASSERT_EQ(frame.height, each.expectedHeight);
        for (const auto& corner : each.corners)
            EXPECT_EQ(pixelAt(frame, corner.x, corner.y).rgb, corner.rgb) << corner.x << "," << corner.y;
    }
}

// Every way the desktop fails to start the share: the start fails, the
// delegate hears why, and no frame is handed on.
TEST_F(PortalCaptureStreamTest, AShareThatCannotStartEndsWithItsReasonAndNoFrames) {
    struct Case {
        const char* mode;
        ErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"error", ErrorKind::other, "the desktop refused to share the screen"},
        {"cancel", ErrorKind::other, "the screen share was cancelled in the desktop's dialog"},
        {"no-stream", ErrorKind::other, "the desktop's screen cast sent no picture"},
        {"stop", ErrorKind::systemStopped, "the desktop stopped sharing the screen"},
    };
    peers::GlobalShortcutsPortal portal;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        // Sent before the start, so the portal already knows how to answer when the request comes.
        portal.send(std::string("screencast ") + each.mode);
        auto told = std::make_shared<Told>();
        auto stream = make(told, {}, 3'000);
        // The thrown text and the delegate's are the same, as both come from one error.
        EXPECT_EQ(run(stream->startCapture()), std::optional<std::string>(each.message));
        EXPECT_EQ(told->stoppedWith(), std::optional(std::pair(each.kind, std::string(each.message))));
        EXPECT_EQ(told->frameCount(), 0u);
        // Stopping after a failed start succeeds and does nothing more, which the count of 1 below
        // confirms: the delegate heard the failure and not the stop.
        EXPECT_EQ(run(stream->stopCapture()), std::nullopt);
        std::lock_guard lock(told->mutex);
        EXPECT_EQ(told->stops, 1);
    }
}

// Mid-share, the desktop takes the stream away or closes the session: the
// grab ends through its delegate, once.
TEST_F(PortalCaptureStreamTest, AShareTheDesktopEndsMidwayEndsTheGrab) {
    // The stream going away and the session closing are expected to end in the same error.
    const char* commands[] = {"screencast-end", "screencast-close"};
    peers::GlobalShortcutsPortal portal;
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        auto told = std::make_shared<Told>();
        CaptureStreamConfiguration configuration;
        configuration.minimumFrameInterval = std::chrono::milliseconds(100);
        auto stream = make(told, configuration);
        ASSERT_EQ(run(stream->startCapture()), std::nullopt);
        // Two frames show that the share is really running, so the end that follows is not taken
        // for a failed start.
        ASSERT_TRUE(spinUntil([&] { return told->frameCount() >= 2; }, 60'000));
        portal.send(command);
        // No task is waiting by now, so the delegate is the only one to hear of the end.
        ASSERT_TRUE(spinUntil([&] { return told->stoppedWith().has_value(); }, 60'000));
        EXPECT_EQ(told->stoppedWith(),
                  std::optional(std::pair(ErrorKind::systemStopped, std::string("the desktop stopped sharing the screen"))));
        EXPECT_EQ(run(stream->stopCapture()), std::nullopt);
        std::lock_guard lock(told->mutex);
        // The stop after the desktop's end must not tell the delegate a second time.
        EXPECT_EQ(told->stops, 1);
    }
}

}  // namespace
}  // namespace lumora::screencastcapture

int main(int argc, char** argv) {
    // Has to exist before the tests run, since the main executor is this application's event loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
