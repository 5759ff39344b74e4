// The main window's Qt-free models: the camera view models over the real
// camera service and engine on fake cameras whose access is scripted (never
// asked included, which Linux itself never reports).

#include <gtest/gtest.h>

#include <chrono>

#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "MainSession/CameraViewModels.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using analytics::AnalyticsInteractionSource;
using core::CameraAuthorization;
using videocapture::AccessStatus;

// ---- Camera view models ------------------------------------------------------------------

struct RecordedCameraAnalytics final : core::CameraAnalyticsProtocol {
    // Lets log() and taken() be called from different threads.
    std::mutex mutex;
    std::vector<core::CameraAnalytics> events;
    void log(const core::CameraAnalytics& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<core::CameraAnalytics> taken() {
        std::lock_guard lock(mutex);
        // Hands over the events and leaves the list empty, so that each table row is compared with
        // its own events only.
        return std::exchange(events, {});
    }
};

core::CameraAnalytics prompt(AnalyticsInteractionSource context) {
    return {core::CameraAnalytics::PermissionPrompt{"camera", context}};
}
core::CameraAnalytics result(analytics::PermissionResult answer, AnalyticsInteractionSource context) {
    return {core::CameraAnalytics::PermissionResult{"camera", answer, context}};
}

videocapture::FakeVideoDevices::Camera fakeCamera(std::string id) {
    // One frame of 4 by 2 pixels with three bytes each, 24 bytes in all, filled with a single
    // value. The name and the path are derived from the id, so "a" shows up as "Camera a".
    return {videocapture::VideoDevice{id, "Camera " + id, false, "/dev/video-" + id}, 4, 2,
            {std::vector<std::uint8_t>(4 * 2 * 3, 0x40)}, std::nullopt};
}

images::CompressedImage anyStill(const images::PixelBuffer&, const images::ConversionOptions&) {
    // Ignores its input and returns a picture without data; the service needs a converter, but no
    // test here looks at a still.
    return images::CompressedImage{{}, "image/jpeg", {1, 1}};
}

struct CameraViewModelsTest : ::testing::Test {
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<videocapture::FakeVideoDevices> cameras = std::make_shared<videocapture::FakeVideoDevices>();
    // What a request answers: the user's choice in a prompt of the desktop.
    AccessStatus answer = AccessStatus::authorized;
    // Receives the events of the view models only; the service is given a recorder of its own in
    // SetUp(), so its events cannot mix with these.
    std::shared_ptr<RecordedCameraAnalytics> analytics = std::make_shared<RecordedCameraAnalytics>();
    std::shared_ptr<core::CameraService> service;


    void SetUp() override {
        ck::setMainExecutor(main);
        // The permission is the fake cameras' access; asking settles it to the scripted answer.
        camera::CameraPermission::setSource({[this] { return camera::CameraPermission::statusOf(cameras->accessStatus()); },
                                             [this]() -> ck::Task<camera::CameraPermission::Status> {
                                                 // Only an undecided access takes the scripted
                                                 // answer, so a request after an earlier decision
                                                 // changes nothing. An answer of notDetermined leaves
                                                 // the question open.
                                                 if (cameras->accessStatus() == AccessStatus::notDetermined) cameras->setAccess(answer);
                                                 co_return camera::CameraPermission::statusOf(cameras->accessStatus());
                                             }});
        auto engine = camera::makeCameraEngine({camera::CameraPreset::medium, true, cameras, nullptr});
        service = core::CameraService::make(engine, std::make_shared<RecordedCameraAnalytics>(), anyStill);
    }
    void TearDown() override {
        // Capture is stopped first, while the permission source and the main executor are still in
        // place. The check covers a SetUp() that ended before the service was made.
        if (service) ck::runBlocking(service->stopCapture());
        main->runUntilIdle();
        // The source installed in SetUp() points into this fixture, so it must be replaced before
        // the fixture is destroyed.
        camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
        ck::setMainExecutor(nullptr);
    }

    // Runs the main executor until `done` holds (the service answers from its own thread).
    bool runUntil(const std::function<bool()>& done) {
        // The limit turns a report that never comes into a failed check instead of a hanging test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The wait is bounded, so the condition is looked at again even when no job arrives on
            // the main queue.
            main->runOneWaiting(std::chrono::milliseconds(20));
        }
        return true;
    }
    template <typename T>
    T await(ck::Task<T> task) {
        // The task runs on the main executor, which this same thread has to drive; simply blocking
        // on the handle would leave the task with nobody to run it.
        auto handle = ck::spawn(main, std::move(task));
        EXPECT_TRUE(runUntil([&] { return handle.isDone(); }));
        return handle.result();
    }
};

TEST_F(CameraViewModelsTest, TheDeviceListPreselectsOnceAndKeepsAVanishedChoice) {
    auto model = CameraDevicesViewModel::make(service);
    int told = 0;
    model->addObserver([&] { ++told; });
    model->startObserving();
    model->startObserving();  // one task only: one notice per list below
    ASSERT_TRUE(runUntil([&] { return main->pendingJobs() == 0; }));
    main->runUntilIdle();
    // The first list is empty, just as the model began, so it brings no notice. The dash is the
    // name shown while there is no device to name.
    EXPECT_TRUE(model->devices().empty());
    EXPECT_EQ(model->selectedID(), std::nullopt);
    EXPECT_EQ(model->selectedDeviceName(), "\u2014");
    EXPECT_EQ(told, 0);

    cameras->add(fakeCamera("a"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 1; }));
    // With nothing chosen yet, the first camera to appear is selected. Choice and list arrive in a
    // single notice.
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("a"));
    EXPECT_EQ(model->selectedDeviceName(), "Camera a");
    EXPECT_EQ(told, 1);

    cameras->add(fakeCamera("b"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 2; }));
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("a"));  // a set choice is never changed by the list
    EXPECT_EQ(told, 2);
    cameras->remove("nobody");  // the same list again
    cameras->remove("zzz");
    // A notice that must not come cannot be waited for, so a real change follows the two removals
    // of unknown ids. The count of 3 then shows that the repeated lists told nobody.
    cameras->add(fakeCamera("c"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 3; }));
    EXPECT_EQ(told, 3);

    model->select("b");  // shown at once, the service told in a task
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("b"));
    // The choice has its own notice, given before the service has dealt with it.
    EXPECT_EQ(told, 4);
    cameras->remove("b");
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 2; }));
    // The id outlives its camera while the name falls back to the dash, so the user's choice is
    // not silently swapped for one of the two cameras left.
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("b"));
    EXPECT_EQ(model->selectedDeviceName(), "\u2014");
}

TEST_F(CameraViewModelsTest, TheStateFollowsTheServiceAndStartsReportThePromptOnlyWhenItSettles) {
    struct Row {
        const char* name;
        AccessStatus before;
        AccessStatus answer;
        std::vector<core::CameraAnalytics> events;
        core::CameraState state;
    };
    // Events come in pairs, prompt and then result, and only when a request settles an undecided
    // access. A prompt left undecided reports neither, and nor does a decision made earlier.
    const std::vector<Row> rows = {
        {"never asked, granted", AccessStatus::notDetermined, AccessStatus::authorized,
         {prompt(AnalyticsInteractionSource::inCall), result(analytics::PermissionResult::granted, AnalyticsInteractionSource::inCall)},
         core::CameraState::active},
        {"never asked, refused", AccessStatus::notDetermined, AccessStatus::denied,
         {prompt(AnalyticsInteractionSource::inCall), result(analytics::PermissionResult::denied, AnalyticsInteractionSource::inCall)},
         core::CameraState::inactive},
        {"never asked, still undecided", AccessStatus::notDetermined, AccessStatus::notDetermined, {}, core::CameraState::inactive},
        {"decided earlier", AccessStatus::authorized, AccessStatus::authorized, {}, core::CameraState::active},
    };
    cameras->add(fakeCamera("a"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the model is made, because the model reads the authorization when it is
        // built.
        cameras->setAccess(row.before);
        answer = row.answer;
        auto model = CameraViewModel::make(service, analytics);
        EXPECT_EQ(model->authorization(), core::cameraAuthorization(camera::CameraPermission::statusOf(row.before)));
        int started = 0;
        model->onCameraStarted = [&] { ++started; };
        model->startObserving();
        // A second call must not start a second observation.
        model->startObserving();
        model->setEnabled(true);
        EXPECT_EQ(model->state(), core::CameraState::inactive);  // only the service's report changes it
        // The callback comes once in each row, those without access included, so it marks the end
        // of a start attempt and not a running camera.
        ASSERT_TRUE(runUntil([&] { return started == 1; }));
        ASSERT_TRUE(runUntil([&] { return model->state() == row.state; }));
        EXPECT_EQ(model->isActive(), row.state == core::CameraState::active);
        EXPECT_EQ(analytics->taken(), row.events);
        // Compared with the access as it is after the answer: the start has brought the model's
        // copy up to date without a separate refresh.
        EXPECT_EQ(model->authorization(), core::cameraAuthorization(camera::CameraPermission::statusOf(cameras->accessStatus())));

        // Off: no event, no start callback.
        model->setEnabled(false);
        ASSERT_TRUE(runUntil([&] { return model->state() == core::CameraState::inactive; }));
        // Whatever is still queued runs first, so a late callback or event would be caught by the
        // two checks below.
        main->runUntilIdle();
        EXPECT_EQ(started, 1);
        EXPECT_TRUE(analytics->taken().empty());
    }
}

TEST_F(CameraViewModelsTest, RequestingAccessReportsOnlyAFirstDecision) {
    struct Row {
        const char* name;
        AccessStatus before;
        AccessStatus answer;
        AnalyticsInteractionSource source;
        bool granted;
        std::vector<core::CameraAnalytics> events;
    };
    // The last two rows script an answer opposite to the earlier decision. The result follows the
    // decision, which shows that the answer is not asked for, and no event is reported.
    const std::vector<Row> rows = {
        {"never asked, granted", AccessStatus::notDetermined, AccessStatus::authorized, AnalyticsInteractionSource::settings, true,
         {prompt(AnalyticsInteractionSource::settings),
          result(analytics::PermissionResult::granted, AnalyticsInteractionSource::settings)}},
        {"never asked, refused", AccessStatus::notDetermined, AccessStatus::denied, AnalyticsInteractionSource::inCall, false,
         {prompt(AnalyticsInteractionSource::inCall), result(analytics::PermissionResult::denied, AnalyticsInteractionSource::inCall)}},
        {"refused earlier", AccessStatus::denied, AccessStatus::authorized, AnalyticsInteractionSource::settings, false, {}},
        {"granted earlier", AccessStatus::authorized, AccessStatus::denied, AnalyticsInteractionSource::settings, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cameras->setAccess(row.before);
        answer = row.answer;
        auto model = CameraViewModel::make(service, analytics);
        int told = 0;
        model->addObserver([&] { ++told; });
        EXPECT_EQ(await(model->requestAccess(row.source)), row.granted);
        EXPECT_EQ(analytics->taken(), row.events);
        EXPECT_EQ(model->isAuthorized(), row.granted);
        // One notice in the first two rows, where the access goes from undecided to decided, and
        // none in the last two, where it stays the same.
        EXPECT_EQ(told, row.before == AccessStatus::notDetermined && row.answer != AccessStatus::notDetermined ? 1 : 0);
    }
    // A change made elsewhere shows at the next refresh only.
    cameras->setAccess(AccessStatus::authorized);
    auto model = CameraViewModel::make(service, analytics);
    // Changed after the model was built, so its stored copy still says authorized until
    // refreshAuthorization() reads the access again and returns the new value.
    cameras->setAccess(AccessStatus::restricted);
    EXPECT_EQ(model->authorization(), CameraAuthorization::authorized);
    EXPECT_EQ(model->refreshAuthorization(), CameraAuthorization::restricted);
    // Learning of a restriction through a refresh does not raise the alert by itself.
    EXPECT_FALSE(model->isAccessAlertPresented());
}

}  // namespace
}  // namespace lumora::ui
