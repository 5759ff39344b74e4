/*
 * Drives a CameraService against a hand-written camera engine and checks which frames become
 * stills, which states are published, what is logged and which toggle events are reported. A frame
 * goes from deliver to the outputs registered on the engine, through the service to markStill, and
 * comes back through latestFrame as a still whose width tells which frame it was. Service calls
 * are awaited with runBlocking, so a check placed after one sees its finished result. The last
 * test uses the engine from makeCameraEngine on fake video devices instead.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "Camera/CameraCaptureEngine.h"
#include "Camera/CameraEngine.h"
#include "VideoCapture/FakeVideoDevices.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace lumora::core {
namespace {

using namespace std::chrono_literals;
using camera::CameraError;
using camera::CameraOutput;
using concurrencykit::runBlocking;

// The camera interface as the service sees it: frames are delivered by the test.
class FakeCameraEngine final : public camera::CameraEngine {
public:
    // The attempt is counted before failStart is looked at, so starts() includes starts that
    // failed. failStart is read outside the lock, so set it between service calls, as the tests
    // do.
    concurrencykit::Task<void> start() override {
        {
            std::lock_guard lock(mutex_);
            ++starts_;
        }
        if (failStart) throw CameraError(CameraError::Case::notAuthorized);
        co_return;
    }
    concurrencykit::Task<void> stop() override {
        {
            std::lock_guard lock(mutex_);
            ++stops_;
        }
        // The mutex is already released here, so a thread woken in waitForStops can take it at
        // once.
        changed_.notify_all();
        co_return;
    }
    concurrencykit::Task<void> selectDevice(std::string) override {
        throw CameraError(CameraError::Case::noDevice);
        // Not reached, but a co_return in the body is what makes this function a coroutine.
        // Without it the error would be thrown by the call itself and not through the task.
        co_return;
    }
    concurrencykit::Task<void> switchCamera() override { co_return; }
    concurrencykit::Task<void> addOutput(std::shared_ptr<CameraOutput> output) override {
        std::lock_guard lock(mutex_);
        outputs_.insert(std::move(output));
        co_return;
    }
    concurrencykit::Task<void> removeOutput(std::shared_ptr<CameraOutput> output) override {
        std::lock_guard lock(mutex_);
        outputs_.erase(output);
        co_return;
    }
    concurrencykit::Task<void> setPreset(camera::CameraPreset) override { co_return; }
    concurrencykit::Task<std::optional<std::string>> currentDeviceID() override { co_return std::nullopt; }
    concurrencykit::Task<bool> isRunning() override { co_return false; }
    concurrencykit::AsyncStream<std::vector<camera::CameraDevice>> devices() override { return {}; }
    concurrencykit::AsyncStream<bool> runningUpdates() override { return running->subscribe(); }
    std::shared_ptr<camera::CameraPreviewSource> previewSource() override { return nullptr; }

    // A frame at `ptsMs` of media time whose still is `mark` pixels wide.
    void deliver(std::optional<std::int64_t> ptsMs, int mark = 1) {
        images::SampleBuffer sample;
        sample.imageBuffer = images::PixelBuffer{mark, 1, 4};
        // Milliseconds become nanoseconds: 1200 gives 1'200'000'000. Without ptsMs the sample
        // keeps its default presentation time, which the tests use as a frame with no valid time.
        if (ptsMs) sample.presentationTime = *ptsMs * 1'000'000;
        // The outputs are copied under the lock and called after it is released. An output that
        // reached addOutput or removeOutput from receive would otherwise block on this
        // non-recursive mutex. The copied shared pointers also keep an output alive while it is
        // being called.
        std::set<std::shared_ptr<CameraOutput>> targets;
        {
            std::lock_guard lock(mutex_);
            targets = outputs_;
        }
        for (const auto& output : targets) output->receive(sample);
    }
    int starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::size_t outputCount() {
        std::lock_guard lock(mutex_);
        return outputs_.size();
    }
    bool waitForStops(int n) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so a stop that came earlier counts too. After 20
        // s the result is false, so a missing stop fails the test and does not hang it.
        return changed_.wait_for(lock, 20s, [&] { return stops_ >= n; });
    }

    bool failStart = false;
    // Tests yield into this to play a camera that starts or stops on its own. start() and stop()
    // above do not publish here.
    std::shared_ptr<concurrencykit::Multicast<bool>> running = concurrencykit::Multicast<bool>::make();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Keyed by pointer, so an output added twice still gets each frame once.
    std::set<std::shared_ptr<CameraOutput>> outputs_;
    int starts_ = 0, stops_ = 0;
};

struct RecordingCameraAnalytics final : CameraAnalyticsProtocol {
    std::mutex mutex;
    std::vector<bool> toggles;
    void log(const CameraAnalytics& event) override {
        std::lock_guard lock(mutex);
        // std::get throws std::bad_variant_access if the event holds another alternative, so this
        // recorder accepts toggles alone.
        toggles.push_back(std::get<CameraAnalytics::CameraToggle>(event.event).enabled);
    }
    // Hands over the toggles and leaves the list empty, so each check covers just the events since
    // the one before.
    std::vector<bool> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(toggles, {});
    }
};

// Encodes a frame as a "still" carrying its width; width 0 fails to encode.
images::CompressedImage markStill(const images::PixelBuffer& pixels, const images::ConversionOptions&) {
    if (pixels.width == 0) throw std::runtime_error("encoding failed");
    // stillMark reads this width back: a frame delivered with mark 7 gives a still marked 7.
    return images::CompressedImage{{}, "image/jpeg", {static_cast<double>(pixels.width), 1}};
}

class CameraServiceTest : public ::testing::Test {
protected:
    std::optional<int> stillMark() {
        auto still = runBlocking(service->latestFrame());
        if (!still) return std::nullopt;
        return static_cast<int>(still->pixelSize.width);
    }

    // Members are built in the order written and service takes the other two, so engine and
    // analytics must stay above it. GoogleTest makes a new fixture for each test, so no still,
    // count or event carries over.
    std::shared_ptr<FakeCameraEngine> engine = std::make_shared<FakeCameraEngine>();
    std::shared_ptr<RecordingCameraAnalytics> analytics = std::make_shared<RecordingCameraAnalytics>();
    std::shared_ptr<CameraService> service = CameraService::make(engine, analytics, markStill);
};

TEST_F(CameraServiceTest, KeepsAtMostFiveStillsASecondAfterTheFirstSecond) {
    runBlocking(service->startCapture());
    EXPECT_EQ(stillMark(), std::nullopt);
    int stills = 0;
    std::optional<int> previous;
    for (int frame = 0; frame < 90; ++frame) {  // 3 s at 30 fps
        // Integer division puts frame 29 at 966 ms, frame 30 at 1000 and frame 36 at 1200. With
        // 0.2 s between stills they fall at 1000, 1200 and so on up to 2800, which makes ten; the
        // bounds below leave one either way.
        engine->deliver(frame * 1000 / 30, frame + 1);
        const auto mark = stillMark();
        if (frame * 1000 / 30 < 1000) EXPECT_EQ(mark, std::nullopt) << "frame " << frame;
        // Marks run from 1 to 90 without repeating, so a changed mark means a new still. The first
        // one, which replaces nullopt, counts as well.
        if (mark != previous) ++stills;
        previous = mark;
    }
    EXPECT_GE(stills, 9);  // 2 s after settling at 0.2 s apart
    EXPECT_LE(stills, 11);

    runBlocking(service->stopCapture());
    EXPECT_EQ(stillMark(), std::nullopt);
    runBlocking(service->startCapture());
    // Had stopCapture kept the old starting time, 10'000 would be long past the first second and
    // mark 7 would become a still. A gap of exactly 1000 ms from the new first frame is enough, so
    // mark 9 is taken.
    engine->deliver(10'000, 7);
    engine->deliver(10'500, 8);
    EXPECT_EQ(stillMark(), std::nullopt);  // settling again after the reset
    engine->deliver(11'000, 9);
    EXPECT_EQ(stillMark(), 9);
}

TEST_F(CameraServiceTest, FramesAreAdmittedByTheirMediaTime) {
    runBlocking(service->startCapture());
    // This frame begins the settling second and gives no still itself.
    engine->deliver(0);
    engine->deliver(std::nullopt, 5);  // no valid time: ignored
    engine->deliver(1000, 2);
    EXPECT_EQ(stillMark(), 2);
    engine->deliver(1100, 3);  // too soon
    engine->deliver(900, 4);   // older than the last one taken
    EXPECT_EQ(stillMark(), 2);
    engine->deliver(1200, 0);  // taken but fails to encode: the still stays
    EXPECT_EQ(stillMark(), 2);
    // 1300 is 300 ms after the still on show but just 100 ms after the failed attempt at 1200. Its
    // refusal shows that spacing counts from the last admitted frame, encoded or not, so 1400 is
    // the next to get through.
    engine->deliver(1300, 6);  // within 0.2 s of the failed one
    EXPECT_EQ(stillMark(), 2);
    engine->deliver(1400, 7);
    EXPECT_EQ(stillMark(), 7);
}

TEST_F(CameraServiceTest, PreviewAloneRunsTheCameraWithoutStillsOrEvents) {
    auto states = service->stateUpdates();
    EXPECT_EQ(runBlocking(states.next()), CameraState::inactive);  // the current state first
    runBlocking(service->startPreview());
    EXPECT_EQ(engine->starts(), 1);
    EXPECT_EQ(engine->outputCount(), 0u);
    // A preview registers no output on the engine, so this frame reaches nobody.
    engine->deliver(5000);
    EXPECT_EQ(stillMark(), std::nullopt);
    EXPECT_TRUE(analytics->taken().empty());

    runBlocking(service->startCapture());
    EXPECT_EQ(analytics->taken(), std::vector<bool>{true});
    EXPECT_EQ(runBlocking(states.next()), CameraState::active);
    runBlocking(service->stopCapture());
    EXPECT_EQ(analytics->taken(), std::vector<bool>{false});
    EXPECT_EQ(runBlocking(states.next()), CameraState::inactive);
    // Preview and capture are separate requests for one camera. Ending the capture leaves the
    // preview's request, and the engine is stopped once that has ended too.
    EXPECT_EQ(engine->stops(), 0);  // the preview keeps it running
    runBlocking(service->stopPreview());
    EXPECT_EQ(engine->stops(), 1);
    EXPECT_TRUE(analytics->taken().empty());
}

TEST_F(CameraServiceTest, AFailedStartIsLoggedAndWithdrawsTheCapture) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    engine->failStart = true;
    // The reads from this stream expect inactive and then active, with nothing from the failed
    // start in between.
    auto states = service->stateUpdates();
    runBlocking(service->startCapture());
    EXPECT_EQ(engine->outputCount(), 0u);
    EXPECT_EQ(log->take("CameraService", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"camera start failed: CameraError.notAuthorized"});
    // The service logs the engine's error and does not pass it to the caller, so this line must
    // not throw.
    runBlocking(service->selectDevice("nope"));
    EXPECT_EQ(log->take("CameraService", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"select device failed: CameraError.noDevice"});
    EXPECT_TRUE(analytics->taken().empty());
    EXPECT_EQ(runBlocking(states.next()), CameraState::inactive);
    engine->failStart = false;
    runBlocking(service->startCapture());
    EXPECT_EQ(runBlocking(states.next()), CameraState::active);  // the first change a reader sees
}

TEST_F(CameraServiceTest, TheCameraStoppingByItselfEndsBothRequests) {
    runBlocking(service->startPreview());
    runBlocking(service->startCapture());
    auto states = service->stateUpdates();
    EXPECT_EQ(runBlocking(states.next()), CameraState::active);
    engine->deliver(0);
    engine->deliver(1000);
    ASSERT_TRUE(stillMark());
    engine->running->yield(false);
    // No call awaits the service's reaction to the yielded value, so this read waits for the
    // inactive state before the checks below look at the results.
    EXPECT_EQ(runBlocking(states.next()), CameraState::inactive);
    EXPECT_EQ(engine->outputCount(), 0u);
    EXPECT_EQ(stillMark(), std::nullopt);
    EXPECT_EQ(analytics->taken(), (std::vector<bool>{true, false}));
    // Running again with nothing requested: the service stops it.
    engine->running->yield(true);
    // This stop also follows from a yielded value, hence the wait with a timeout in place of a
    // plain look at stops().
    EXPECT_TRUE(engine->waitForStops(1));
}

TEST(CameraAnalyticsTests, EventsAndAuthorization) {
    using analytics::AnalyticsInteractionSource;
    EXPECT_EQ(CameraAnalytics{CameraAnalytics::CameraToggle{true}}.analyticsEvent().name, "camera_toggle");
    const CameraAnalytics prompt{CameraAnalytics::PermissionPrompt{"camera", AnalyticsInteractionSource::settings}};
    EXPECT_EQ(prompt.analyticsEvent().name, "permission_prompt");
    using camera::CameraPermission::Status;
    EXPECT_EQ(cameraAuthorization(Status::restricted), CameraAuthorization::restricted);
    // A value the mapping has no case for must come out as denied, not as authorized.
    EXPECT_EQ(cameraAuthorization(static_cast<Status>(42)), CameraAuthorization::denied);
}

// Over the real engine and fake cameras: the still comes from the camera's
// frames, and a start without cameras reports the camera off.
TEST(CameraServiceOverTheEngine, CapturesStillsFromTheCameraAndRunsWithoutOneWithoutStills) {
    auto cameras = std::make_shared<videocapture::FakeVideoDevices>();
    // The permission source is static state, so it is replaced before the service starts the
    // camera and put back at the end for later tests.
    camera::CameraPermission::setSource({[] { return camera::CameraPermission::Status::authorized; },
                                         []() -> concurrencykit::Task<camera::CameraPermission::Status> {
                                             co_return camera::CameraPermission::Status::authorized;
                                         }});
    auto engine = camera::makeCameraEngine({camera::CameraPreset::medium, true, cameras, nullptr});
    auto service = CameraService::make(engine, std::make_shared<RecordingCameraAnalytics>(), markStill);
    {
        // No camera: the capture runs without one, no failure and no still.
        fernhollowlogger::testing::ScopedCapturingLog log;
        runBlocking(service->startCapture());
        EXPECT_EQ(log->count(fernhollowlogger::LogLevel::error, "CameraService"), 0u);
        EXPECT_FALSE(runBlocking(service->latestFrame()));
        runBlocking(service->stopCapture());
    }
    // A 6 by 4 picture at three bytes a pixel, 72 bytes. The camera is added after the first
    // capture has stopped, so the next startCapture is the one that opens it.
    cameras->add({videocapture::VideoDevice{"usb-cam", "Camera", false, "/dev/video-cam"}, 6, 4,
                  {std::vector<std::uint8_t>(6 * 4 * 3, 0x20)}, std::nullopt});
    runBlocking(service->startCapture());
    EXPECT_TRUE(cameras->isOpen("usb-cam"));
    // 40 frames span 39 * 33 = 1287 ms, and the one at 31 * 33 = 1023 ms is the first past the
    // settling second.
    for (int i = 0; i < 40; ++i) cameras->play("usb-cam");  // 33 ms apart: past the first second
    auto still = runBlocking(service->latestFrame());
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pixelSize.width, 6);
    runBlocking(service->stopCapture());
    EXPECT_FALSE(cameras->isOpen("usb-cam"));
    camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
}

}  // namespace
}  // namespace lumora::core
