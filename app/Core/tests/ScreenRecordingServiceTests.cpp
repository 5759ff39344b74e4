/*
 * Checks how ScreenRecordingService turns capture states into a status and on/off analytics
 * events, and how it keeps the newest encoded still. Most tests inject a fake session and a fake
 * encoder through the service's factories, then publish states and deliver frames by hand. A
 * frame's width serves as its mark and survives encoding, so a test can tell which frame was kept.
 * The final test swaps the fake session for the real session factory over a scripted stream and an
 * in-memory display.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/Multicast.h"
#include "Core/Media/ScreenRecordingService.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "DisplayCapture/ScriptedCaptureStream.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

using namespace screencapture;

// The capture interface as the service sees it: states and frames come from the test.
class FakeCaptureSession final : public ScreenCaptureSession {
public:
    void addOutput(std::shared_ptr<ScreenCaptureSessionOutput> output) override { outputs.push_back(std::move(output)); }
    // Reports Activating and goes no further. Running or Stopped has to be published by the test,
    // so each transition can be observed separately.
    void start() override {
        ++starts;
        publish(ScreenCaptureState{ScreenCaptureState::Activating{}});
    }
    // Counts the request without publishing a Stopped state. A status of off after stop()
    // therefore comes from the service itself, not from a state sent by the session.
    concurrencykit::Task<void> stop() override {
        ++stops;
        co_return;
    }
    concurrencykit::AsyncStream<ScreenCaptureState> sharedState() override { return states->subscribe(); }

    void publish(ScreenCaptureState state) { states->yield(state); }
    // Hands the frame to each registered output and ignores whether the session was stopped. That
    // makes late frames from an old capture possible.
    void deliver(int mark) {
        CapturedFrame frame;
        frame.pixelBuffer.width = mark;
        for (const auto& output : outputs) output->handler(frame);
    }

    std::vector<std::shared_ptr<ScreenCaptureSessionOutput>> outputs;
    int starts = 0, stops = 0;
    std::shared_ptr<concurrencykit::Multicast<ScreenCaptureState>> states =
        concurrencykit::Multicast<ScreenCaptureState>::make();
};

struct RecordingToggles final : ScreenCaptureAnalyticsProtocol {
    std::vector<ScreenCaptureAnalytics> events;
    void log(const ScreenCaptureAnalytics& event) override { events.push_back(event); }
    // Returns the toggles since the last call and clears them. std::get throws if another kind of
    // event was logged, so an unexpected event cannot pass unnoticed.
    std::vector<bool> taken() {
        std::vector<bool> enabled;
        for (const auto& e : std::exchange(events, {})) {
            const auto& toggle = std::get<ScreenCaptureAnalytics::ScreenShareToggle>(e.event);
            EXPECT_EQ(toggle.source, analytics::AnalyticsInteractionSource::conversation);
            enabled.push_back(toggle.enabled);
        }
        return enabled;
    }
};

const ScreenCaptureState kRunning{ScreenCaptureState::Running{}};
const ScreenCaptureState kStoppedBySystem{ScreenCaptureState::Stopped{StopReason{StopReason::System{}}}};

class ScreenRecordingServiceTest : public testing::MainThreadTest {
protected:
    std::shared_ptr<ScreenRecordingService> makeService() {
        return ScreenRecordingService::make(
            toggles,
            [this](const ScreenCaptureConfiguration& configuration, const ActiveDisplayContentFilter& filter,
                   const NativeSizeCompositor&) {
                EXPECT_EQ(configuration, ScreenRecordingService::captureConfiguration());
                EXPECT_EQ(filter, (ActiveDisplayContentFilter{true, false}));
                // Each session is kept in creation order, so sessions.size() tells how many
                // captures were begun and sessions[0] stays reachable after a newer one replaces
                // it.
                sessions.push_back(std::make_shared<FakeCaptureSession>());
                return sessions.back();
            },
            [this](const images::PixelBuffer& pixels, const images::ConversionOptions& options) {
                EXPECT_EQ(options, ScreenRecordingService::stillOptions());
                // A frame with mark 0 acts as the one that cannot be encoded.
                if (pixels.width == 0) throw std::runtime_error("cannot encode");
                // The hook is cleared before it is called, so it fires for one frame only. It runs
                // before the image is returned, which puts its effects in the middle of that
                // frame's encoding.
                if (onEncode) std::exchange(onEncode, nullptr)();
                return images::CompressedImage{{}, "image/jpeg", {static_cast<double>(pixels.width), 1}};
            });
    }
    // Gives the mark of the kept still, or nullopt if there is none. deliver(2) sets width 2, the
    // encoder copies it into pixelSize, and this reads back 2.
    std::optional<int> stillMark() {
        auto still = run(service->latestFrame());
        if (!still) return std::nullopt;
        return static_cast<int>(still->pixelSize.width);
    }

    std::shared_ptr<RecordingToggles> toggles = std::make_shared<RecordingToggles>();
    std::vector<std::shared_ptr<FakeCaptureSession>> sessions;
    std::function<void()> onEncode;
    // Must stay the last member: makeService() copies toggles while the fixture is being built,
    // and its lambdas reach sessions and onEncode through this. Being last, it is also released
    // first.
    std::shared_ptr<ScreenRecordingService> service = makeService();
};

TEST_F(ScreenRecordingServiceTest, ANormalShareGoesActivatingOnOffWithOneEventEachWay) {
    EXPECT_EQ(service->status(), ScreenCaptureStatus::off);
    run(service->prepare());
    // Preparing must not begin a capture; the session is created by start().
    EXPECT_TRUE(sessions.empty());
    run(service->stop());  // no capture: nothing
    EXPECT_TRUE(toggles->taken().empty());

    run(service->start());
    run(service->start());  // keeps the running capture
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->starts, 1);
    main->runUntilIdle();
    EXPECT_EQ(service->status(), ScreenCaptureStatus::activating);
    // Activating changes the status but is not yet a share, so the enabled event waits for
    // Running.
    EXPECT_TRUE(toggles->taken().empty());
    sessions[0]->publish(kRunning);
    main->runUntilIdle();
    EXPECT_EQ(service->status(), ScreenCaptureStatus::on);
    EXPECT_EQ(toggles->taken(), std::vector<bool>{true});

    run(service->stop());
    EXPECT_EQ(service->status(), ScreenCaptureStatus::off);
    // One false event pairs with the earlier true one, even though the fake session published no
    // final state.
    EXPECT_EQ(toggles->taken(), std::vector<bool>{false});
    EXPECT_EQ(sessions[0]->stops, 1);
}

TEST_F(ScreenRecordingServiceTest, KeepsTheNewestStillAndDropsFramesThatFailToEncode) {
    run(service->start());
    EXPECT_EQ(stillMark(), std::nullopt);
    sessions[0]->deliver(1);
    sessions[0]->deliver(2);
    EXPECT_EQ(stillMark(), 2);
    sessions[0]->deliver(0);
    // The encoder threw for mark 0. The error stays inside the service and the previous still, 2,
    // remains available.
    EXPECT_EQ(stillMark(), 2);
}

TEST_F(ScreenRecordingServiceTest, ACaptureThatStopsByItselfIsReleased) {
    run(service->start());
    sessions[0]->publish(kRunning);
    main->runUntilIdle();
    sessions[0]->deliver(1);
    // Discards the true event from the start, so the later check sees just what the system stop
    // caused.
    toggles->taken();
    sessions[0]->publish(kStoppedBySystem);
    main->runUntilIdle();
    EXPECT_EQ(service->status(), ScreenCaptureStatus::off);
    EXPECT_EQ(toggles->taken(), std::vector<bool>{false});
    // The still belongs to the capture that made it, so it is dropped when that capture ends and
    // cannot be returned afterwards.
    EXPECT_EQ(stillMark(), std::nullopt);
    EXPECT_EQ(sessions[0]->stops, 0);  // not asked to stop again
    run(service->start());
    // A second session shows that the ended one was let go; had it been kept, start() would have
    // reused it as it does for a running capture.
    EXPECT_EQ(sessions.size(), 2u);
}

// No true event was sent because Running was never reached, so a false one would have no partner.
// The status still returns to off after the failure.
TEST_F(ScreenRecordingServiceTest, ActivatingStraightToStoppedSendsNoEvent) {
    run(service->start());
    main->runUntilIdle();
    sessions[0]->publish(ScreenCaptureState{ScreenCaptureState::Stopped{
        StopReason{StopReason::Failed{{ScreenCaptureError::Kind::captureStartFailed, "no content to capture"}}}}});
    main->runUntilIdle();
    EXPECT_EQ(service->status(), ScreenCaptureStatus::off);
    EXPECT_TRUE(toggles->taken().empty());
}

TEST_F(ScreenRecordingServiceTest, AStillWhoseEncodingEndsAfterTheStopIsNotKept) {
    run(service->start());
    sessions[0]->deliver(1);
    onEncode = [this] { run(service->stop()); };  // sharing stops while frame 2 is encoded
    sessions[0]->deliver(2);
    // Neither still may be left: frame 1 was dropped by the stop, and frame 2 finished encoding
    // after it. Storing frame 2 without checking the capture again would bring back an image after
    // sharing ended.
    EXPECT_EQ(stillMark(), std::nullopt);
    // Nor does a late frame of the old capture reach a new one.
    run(service->start());
    // The fake still holds the old output's handler, so this frame really reaches the service's
    // side while the second capture is current. Frame 4 from sessions[1] is then accepted.
    sessions[0]->deliver(3);
    EXPECT_EQ(stillMark(), std::nullopt);
    sessions[1]->deliver(4);
    EXPECT_EQ(stillMark(), 4);
}

// Over the real session and filter, with a scripted grab of an in-memory desktop.
TEST(ScreenRecordingServiceOverTheSession, SharesTheActiveDisplayUntilStopped) {
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    // There is no MainThreadTest fixture here, so the test installs its own main executor. Work
    // queued on it moves when runUntilIdle is called.
    concurrencykit::setMainExecutor(main);
    auto topology = std::make_shared<displaycapture::InMemoryDisplayTopology>();
    topology->setDisplays({displaycapture::Display{5, {0, 0, 800, 600}, 1.0}});
    displaycapture::ScriptedCaptureStreams streams;
    auto toggles = std::make_shared<RecordingToggles>();
    auto service = ScreenRecordingService::make(
        toggles,
        makeScreenCaptureSessionFactory({streams.factory(), main, main, topology, std::make_shared<concurrencykit::TestClock>(), main}),
        [](const images::PixelBuffer& pixels, const images::ConversionOptions&) {
            return images::CompressedImage{{}, "image/jpeg", {static_cast<double>(pixels.width), double(pixels.height)}};
        });
    // Starts the task and drains the executor, then returns even if the task were still waiting.
    // It takes tasks without a result, which is why latestFrame is read through runBlocking
    // instead.
    auto run = [&](concurrencykit::Task<void> task) {
        concurrencykit::spawn(main, std::move(task));
        main->runUntilIdle();
    };
    run(service->start());
    EXPECT_EQ(service->status(), ScreenCaptureStatus::on);
    EXPECT_EQ(toggles->taken(), std::vector<bool>{true});
    auto stream = streams.last();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->record().filter.display.id, 5u);
    // The current process is the single exclusion, so the application's own windows stay out of
    // the shared picture.
    EXPECT_EQ(stream->record().filter.excludedProcesses, (std::vector<std::int32_t>{std::int32_t(::getpid())}));
    EXPECT_EQ(stream->record().configuration.width, 800);
    // Four bytes per pixel give rows of 800 * 4 = 3200 bytes, and 600 rows make the 1,920,000-byte
    // buffer. Size, stride and buffer length have to agree.
    displaycapture::CaptureStreamFrame frame{displaycapture::CaptureStreamFrame::Status::complete,
                                             std::vector<std::uint8_t>(800 * 600 * 4), 800, 600, 800 * 4};
    stream->deliver(frame);
    main->runUntilIdle();
    auto still = concurrencykit::runBlocking(service->latestFrame());
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pixelSize.width, 800);
    run(service->stop());
    EXPECT_EQ(service->status(), ScreenCaptureStatus::off);
    EXPECT_EQ(toggles->taken(), std::vector<bool>{false});
    // The exact list proves that the underlying stream was started once and stopped once, in that
    // order.
    EXPECT_EQ(stream->record().calls, (std::vector<std::string>{"start", "stop"}));
    concurrencykit::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::core
