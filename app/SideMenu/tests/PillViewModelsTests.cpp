// The capture pills over the real camera view model and service (fake
// cameras whose access is scripted) and the real screen-recording service
// (the capture session over a scripted grab), behind an in-memory
// screen-recording authorization.

#include "SideMenu/PillViewModels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>

#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "DisplayCapture/ScriptedCaptureStream.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"
#include "SideMenu/SideMenuAlerts.h"
#include "SideMenu/tests/RunMainUntil.h"
#include "MainSession/CameraViewModels.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::sidemenu {
namespace {

namespace ck = concurrencykit;
using videocapture::AccessStatus;

// Drops every event. One instance goes to the camera service and another to the view model, so
// these tests judge the camera by its state, the prompt count and the alerts.
struct NoCameraAnalytics final : core::CameraAnalyticsProtocol {
    void log(const core::CameraAnalytics&) override {}
};

// Stands in for the modal alert: it keeps each alert in the order shown and answers 0 at once, so
// a toggle that raises one never blocks the test.
class PillAlertRecorder final : public SideMenuAlertPresenting {
public:
    void activateApplication() override {}
    int runModal(const SideMenuAlert& alert) override {
        shown.push_back(alert);
        return 0;
    }
    std::vector<SideMenuAlert> shown;
};

// The frame's byte count has to agree with its size: 4 wide by 2 high at 3 bytes a pixel is 24
// bytes, all 0x40. The id also forms the name and path, so "front" becomes "Camera front" at
// "/dev/video-front".
videocapture::FakeVideoDevices::Camera fakeCamera(std::string id) {
    return {videocapture::VideoDevice{id, "Camera " + id, false, "/dev/video-" + id}, 4, 2,
            {std::vector<std::uint8_t>(4 * 2 * 3, 0x40)}, std::nullopt};
}

// Stacks the pill on the view model, the service, the engine and the fake cameras. Main-thread
// work runs only while a test pumps `main`, through runUntil or drain.
class CameraPillTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the service and view models are built, so that whatever they send to
        // the main thread lands on the executor the test runs.
        ck::setMainExecutor(main);
        cameras->add(fakeCamera("front"));
        // Asking settles a never-asked access to the user's scripted answer.
        camera::CameraPermission::setSource({[this] { return camera::CameraPermission::statusOf(cameras->accessStatus()); },
                                             [this]() -> ck::Task<camera::CameraPermission::Status> {
                                                 // Only a never-asked access counts as a prompt and
                                                 // takes `answer`. A denied, restricted or authorized
                                                 // access passes through unchanged, which is what
                                                 // lets the tests check `prompts` for 0.
                                                 if (cameras->accessStatus() == AccessStatus::notDetermined) {
                                                     ++prompts;
                                                     cameras->setAccess(answer);
                                                 }
                                                 // Read again after setAccess, so the caller gets the
                                                 // user's answer and not the status from before the
                                                 // prompt.
                                                 co_return camera::CameraPermission::statusOf(cameras->accessStatus());
                                             }});
        auto engine = camera::makeCameraEngine({camera::CameraPreset::medium, true, cameras, nullptr});
        service = core::CameraService::make(engine, std::make_shared<NoCameraAnalytics>(),
                                            [](const images::PixelBuffer&, const images::ConversionOptions&) {
                                                return images::CompressedImage{{}, "image/jpeg", {1, 1}};
                                            });
        capture = ui::CameraViewModel::make(service, std::make_shared<NoCameraAnalytics>());
        capture->startObserving();
        pill = std::make_shared<CameraMenuViewModel>(capture, alerts);
    }
    void TearDown() override {
        // The order matters: the pill and view model go first, then capture stops, then main runs
        // what is still queued. Only after that are the process-wide permission source and main
        // executor put back. The service check covers a SetUp that ended before making one.
        pill.reset();
        capture.reset();
        if (service) ck::runBlocking(service->stopCapture());
        main->runUntilIdle();
        // The scripted source holds lambdas that capture this fixture, so it must be replaced
        // before the fixture is destroyed.
        camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
        ck::setMainExecutor(nullptr);
    }
    // The service answers from its own thread.
    bool runUntil(const std::function<bool()>& done) { return testing::runMainUntil(*main, done); }
    // Lets whatever a tap set off settle, for checks that nothing came on.
    void drain() {
        // An absence gives no condition to wait for, so this offers a bounded window instead: ten
        // rounds of up to 20 ms, about 200 ms when nothing arrives.
        for (int i = 0; i < 10; ++i) {
            main->runOneWaiting(std::chrono::milliseconds(20));
            main->runUntilIdle();
        }
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<videocapture::FakeVideoDevices> cameras = std::make_shared<videocapture::FakeVideoDevices>();
    // Read when the prompt happens, so a test sets it before the toggle that asks.
    AccessStatus answer = AccessStatus::authorized;
    int prompts = 0;
    std::shared_ptr<core::CameraService> service;
    std::shared_ptr<ui::CameraViewModel> capture;
    std::shared_ptr<PillAlertRecorder> alerts = std::make_shared<PillAlertRecorder>();
    std::shared_ptr<CameraMenuViewModel> pill;
};

// Each toggle waits for the state to change before the next one, since the service answers from
// another thread and a second tap sent too early would meet the old state.
TEST_F(CameraPillTest, AnAuthorizedCameraTurnsOnAndOff) {
    cameras->setAccess(AccessStatus::authorized);
    pill->toggle();
    ASSERT_TRUE(runUntil([&] { return pill->isActive(); }));
    pill->toggle();
    ASSERT_TRUE(runUntil([&] { return !pill->isActive(); }));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(CameraPillTest, RefusedAccessShowsTheAlertAndTheCameraStaysOff) {
    for (const auto access : {AccessStatus::denied, AccessStatus::restricted}) {
        cameras->setAccess(access);
        // Cleared on each pass so that the count of 1 below belongs to this access alone;
        // `prompts` is left to run on, as it must stay 0 through both.
        alerts->shown.clear();
        pill->toggle();
        drain();
        EXPECT_FALSE(pill->isActive());
        // An ASSERT and not an EXPECT, because the next checks index the first alert and would
        // read past the end of an empty list.
        ASSERT_EQ(alerts->shown.size(), 1U);
        EXPECT_EQ(alerts->shown[0], cameraPermissionAlert());
        // No settings pane to open on Linux: one button, the cancel.
        EXPECT_EQ(alerts->shown[0].buttons.size(), 1U);
        EXPECT_EQ(prompts, 0);
    }
}

// The counts run like this: the first tap asks and is refused (1 prompt, 0 alerts); the second
// finds access denied (still 1 prompt, now 1 alert); after the reset to never-asked, the third
// asks again and is granted (2 prompts).
TEST_F(CameraPillTest, NeverAskedAccessAsksOnceAndOnlyAGrantTurnsTheCameraOn) {
    cameras->setAccess(AccessStatus::notDetermined);
    answer = AccessStatus::denied;
    pill->toggle();
    drain();
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(pill->isActive());
    EXPECT_TRUE(alerts->shown.empty());
    // After the refusal a second tap explains instead of asking.
    pill->toggle();
    drain();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(alerts->shown.size(), 1U);

    // Puts the access back to never-asked; left at denied, the next tap would show the alert again
    // and `answer` would not be read.
    cameras->setAccess(AccessStatus::notDetermined);
    answer = AccessStatus::authorized;
    pill->toggle();
    ASSERT_TRUE(runUntil([&] { return pill->isActive(); }));
    EXPECT_EQ(prompts, 2);
}

// Answers are taken from the front of the queue, and an empty queue refuses. Unlike the camera
// source above, a request does not change `current`, so a test that wants the status to change
// sets it itself. The members are mutable because the interface's requestAccess is const.
struct ScriptedAuthorization final : screencapture::ScreenCaptureAuthorizing {
    screencapture::ScreenCaptureAuthorizationStatus current = screencapture::ScreenCaptureAuthorizationStatus::authorized;
    mutable std::deque<bool> answers;
    mutable int requests = 0;
    screencapture::ScreenCaptureAuthorizationStatus status() const override { return current; }
    bool requestAccess() const override {
        ++requests;
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void openSystemSettings() const override {}
};

struct NoCaptureAnalytics final : screencapture::ScreenCaptureAnalyticsProtocol {
    void log(const screencapture::ScreenCaptureAnalytics&) override {}
};

// Counts the alerts and answers false straight away, so a refused tap runs to its end without a
// user.
struct NoScreenAlerts final : ui::ScreenRecordingAlertPresenting {
    void activateApplication() override {}
    bool runModal(const ui::ScreenRecordingAlert&) override {
        ++shown;
        return false;
    }
    int shown = 0;
};

// The capture session and the taps share one manual executor, and the clock is a test clock. A
// single runUntilIdle therefore carries a tap as far as it can go, with no timed waits like those
// of the camera tests.
class ScreenSharePillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        topology->setDisplays({displaycapture::Display{5, {0, 0, 800, 600}, 1.0}});
        service = core::ScreenRecordingService::make(
            std::make_shared<NoCaptureAnalytics>(),
            screencapture::makeScreenCaptureSessionFactory(
                {streams.factory(), main, main, topology, std::make_shared<ck::TestClock>(), main}),
            [](const images::PixelBuffer& pixels, const images::ConversionOptions&) {
                // Carries no image bytes, only the size of the pixels it was given.
                return images::CompressedImage{{}, "image/jpeg", {double(pixels.width), double(pixels.height)}};
            });
        pill = std::make_shared<ScreenCapturePillViewModel>(
            service, ui::ScreenRecordingAccess{authorization, std::make_shared<NoCaptureAnalytics>(), screenAlerts});
    }
    void TearDown() override {
        // Stops sharing that a test left on or still starting, while `main` is still installed to
        // run the stop.
        if (service->status() != core::ScreenCaptureStatus::off) {
            ck::spawn(main, service->stop());
            main->runUntilIdle();
        }
        pill.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    void tap() {
        // The closure keeps its own reference to the pill, apart from the fixture's member. The
        // toggle is spawned on `main`, so a test follows its taps with runUntilIdle.
        ck::spawn(main, [pill = pill]() -> ck::Task<void> { co_await pill->toggle(); });
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<displaycapture::InMemoryDisplayTopology> topology = std::make_shared<displaycapture::InMemoryDisplayTopology>();
    displaycapture::ScriptedCaptureStreams streams;
    std::shared_ptr<ScriptedAuthorization> authorization = std::make_shared<ScriptedAuthorization>();
    std::shared_ptr<NoScreenAlerts> screenAlerts = std::make_shared<NoScreenAlerts>();
    std::shared_ptr<core::ScreenRecordingService> service;
    std::shared_ptr<ScreenCapturePillViewModel> pill;
};

// Both taps are spawned before main is run, so the second meets a start in progress. It must
// neither make a second stream nor undo the first tap: one stream, status on. Only the later,
// separate tap stops sharing.
TEST_F(ScreenSharePillTest, TwoQuickTapsStartSharingOnceAndATapStopsIt) {
    int changes = 0;
    const auto token = pill->observers().add([&] { ++changes; });
    tap();
    tap();
    main->runUntilIdle();
    EXPECT_EQ(service->status(), core::ScreenCaptureStatus::on);
    EXPECT_EQ(streams.made().size(), 1U);
    // Checks only that observers were told, not how often, so extra notifications on the way to
    // "on" do not fail the test.
    EXPECT_GT(changes, 0);
    tap();
    main->runUntilIdle();
    EXPECT_EQ(service->status(), core::ScreenCaptureStatus::off);
    EXPECT_EQ(pill->status(), core::ScreenCaptureStatus::off);
    // The observer refers to the local `changes`, so it is removed before that variable goes out
    // of scope.
    pill->observers().remove(token);
}

TEST_F(ScreenSharePillTest, ATapWhileSharingStartsStopsIt) {
    // Sharing that the conversation started and that is still coming up: a tap stops it.
    streams.next.holdStart = true;
    ck::spawn(main, service->start());
    main->runUntilIdle();
    ASSERT_EQ(pill->status(), core::ScreenCaptureStatus::activating);
    tap();
    main->runUntilIdle();
    EXPECT_EQ(pill->status(), core::ScreenCaptureStatus::off);
    // The held start completes after the stop. This late completion must not turn sharing back on,
    // hence the second check for off.
    streams.last()->finishStart();
    main->runUntilIdle();
    EXPECT_EQ(pill->status(), core::ScreenCaptureStatus::off);
}

TEST_F(ScreenSharePillTest, RefusedScreenRecordingLeavesSharingOffAndThePillUsable) {
    authorization->current = screencapture::ScreenCaptureAuthorizationStatus::denied;
    authorization->answers = {false};
    tap();
    main->runUntilIdle();
    EXPECT_EQ(service->status(), core::ScreenCaptureStatus::off);
    EXPECT_TRUE(streams.made().empty());
    EXPECT_EQ(screenAlerts->shown, 1);
    // The second tap shows that the refusal left no toggle marked as running: with access now
    // authorized, the same pill starts sharing.
    authorization->current = screencapture::ScreenCaptureAuthorizationStatus::authorized;
    tap();
    main->runUntilIdle();
    EXPECT_EQ(service->status(), core::ScreenCaptureStatus::on);
}

TEST(ScreenSharePill, WithoutAServiceATapDoesNothing) {
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    auto pill = std::make_shared<ScreenCapturePillViewModel>(nullptr, ui::ScreenRecordingAccess{});
    auto handle = ck::spawn(main, pill->toggle());
    main->runUntilIdle();
    // A finished handle shows that toggle returned instead of waiting on a service that is not
    // there; with no service the status reads as off.
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(pill->status(), core::ScreenCaptureStatus::off);
    ck::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::sidemenu
