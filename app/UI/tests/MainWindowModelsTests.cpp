// The main window's Qt-free models: the camera view models over the real
// camera service and engine on fake cameras whose access is scripted (never
// asked included, which Linux itself never reports), the screen-recording
// gate over an in-memory authorization with a scripted alert, and the loading
// ring's phase, end and turn.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "UI/Kit/LoaderArcs.h"
#include "UI/Main/CameraViewModels.h"
#include "UI/Main/CharacterLoadingRing.h"
#include "UI/Main/ScreenRecordingAccess.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using analytics::AnalyticsInteractionSource;
using core::CameraAuthorization;
using videocapture::AccessStatus;

// ---- Camera view models ------------------------------------------------------------------

struct RecordedCameraAnalytics final : core::CameraAnalyticsProtocol {
    // The service works on its own thread and one of these recorders is handed to it, so both log
    // and taken hold the lock while they touch the list.
    std::mutex mutex;
    std::vector<core::CameraAnalytics> events;
    void log(const core::CameraAnalytics& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Hands over the events so far and leaves the list empty in one locked step. A table test that
    // calls this once per row therefore compares that row's events alone, and a second call shows
    // whether anything was logged since.
    std::vector<core::CameraAnalytics> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// The expected events of one first decision: a prompt followed by its result, both about "camera"
// and both carrying the place the request came from. The tables below compare them by value with
// what the model logged.
core::CameraAnalytics prompt(AnalyticsInteractionSource context) {
    return {core::CameraAnalytics::PermissionPrompt{"camera", context}};
}
core::CameraAnalytics result(analytics::PermissionResult answer, AnalyticsInteractionSource context) {
    return {core::CameraAnalytics::PermissionResult{"camera", answer, context}};
}

// A camera whose name and path derive from its id: "a" gives "Camera a" and "/dev/video-a". The
// tests expect that name from selectedDeviceName. Its single buffer holds 4 * 2 * 3 = 24 equal
// bytes, so the buffer must be resized along with the two dimensions.
videocapture::FakeVideoDevices::Camera fakeCamera(std::string id) {
    return {videocapture::VideoDevice{id, "Camera " + id, false, "/dev/video-" + id}, 4, 2,
            {std::vector<std::uint8_t>(4 * 2 * 3, 0x40)}, std::nullopt};
}

// Fills the service's still-conversion parameter. It ignores the pixels and returns an image with
// no bytes, which is enough because no test here looks at a still.
images::CompressedImage anyStill(const images::PixelBuffer&, const images::ConversionOptions&) {
    return images::CompressedImage{{}, "image/jpeg", {1, 1}};
}

// Puts the real service and engine between scripted cameras and the view models. The main executor
// is a manual one: a job posted to it waits until the test runs it, so a test has to pump through
// runUntil or await before it can see an answer from the service.
struct CameraViewModelsTest : ::testing::Test {
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<videocapture::FakeVideoDevices> cameras = std::make_shared<videocapture::FakeVideoDevices>();
    // What a request answers: the user's choice in a prompt of the desktop.
    AccessStatus answer = AccessStatus::authorized;
    std::shared_ptr<RecordedCameraAnalytics> analytics = std::make_shared<RecordedCameraAnalytics>();
    std::shared_ptr<core::CameraService> service;


    void SetUp() override {
        // The main executor and the permission source are process-wide, so they are replaced
        // before the service is made and put back in TearDown. Otherwise the next test would
        // inherit this fixture's executor and lambdas.
        ck::setMainExecutor(main);
        // The permission is the fake cameras' access; asking settles it to the scripted answer.
        camera::CameraPermission::setSource({[this] { return camera::CameraPermission::statusOf(cameras->accessStatus()); },
                                             [this]() -> ck::Task<camera::CameraPermission::Status> {
                                                 // Asking changes the access only while it is
                                                 // undecided, as a desktop prompt would. An earlier
                                                 // refusal stays a refusal even when the scripted
                                                 // answer is authorized, and an answer of
                                                 // notDetermined leaves the question open.
                                                 if (cameras->accessStatus() == AccessStatus::notDetermined) cameras->setAccess(answer);
                                                 co_return camera::CameraPermission::statusOf(cameras->accessStatus());
                                             }});
        auto engine = camera::makeCameraEngine({camera::CameraPreset::medium, true, cameras, nullptr});
        // The service gets a recorder of its own, separate from the analytics member that the
        // tests give to the view models. Events logged by the service thus cannot mix with the
        // ones the rows expect from a model.
        service = core::CameraService::make(engine, std::make_shared<RecordedCameraAnalytics>(), anyStill);
    }
    void TearDown() override {
        // The order matters. Capture stops first, then the jobs still queued for the main executor
        // run while the fixture's members exist, and last the global source and executor are
        // restored. The source must not outlive the fixture, because its lambdas hold this.
        if (service) ck::runBlocking(service->stopCapture());
        main->runUntilIdle();
        camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
        ck::setMainExecutor(nullptr);
    }

    // Runs the main executor until `done` holds (the service answers from its own thread).
    bool runUntil(const std::function<bool()>& done) {
        // A report that never comes fails the test after 20 seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Runs at most one job between two checks of the condition, so jobs queued behind the
            // one that fulfils it stay queued. That is why tests call main->runUntilIdle() before
            // they claim that nothing more happened. The 20 ms limit lets the condition be read
            // again even when no job arrives.
            main->runOneWaiting(std::chrono::milliseconds(20));
        }
        return true;
    }
    template <typename T>
    T await(ck::Task<T> task) {
        // The task runs on the main executor, which moves only when this thread pumps it. Waiting
        // for the handle by blocking would leave nobody to run the task, so the wait goes through
        // runUntil.
        auto handle = ck::spawn(main, std::move(task));
        EXPECT_TRUE(runUntil([&] { return handle.isDone(); }));
        return handle.result();
    }
};

// Walks one model through a growing and shrinking camera list. The told counter is the main check:
// it rises once per changed list and once per selection, so a doubled observation or a notice
// without a change shows up as a wrong count.
TEST_F(CameraViewModelsTest, TheDeviceListPreselectsOnceAndKeepsAVanishedChoice) {
    auto model = CameraDevicesViewModel::make(service);
    int told = 0;
    model->addObserver([&] { ++told; });
    model->startObserving();
    model->startObserving();  // one task only: one notice per list below
    // An empty list cannot be waited for, since the model starts with one. The test drains the
    // executor instead and then expects no notice, because nothing differs from the start.
    ASSERT_TRUE(runUntil([&] { return main->pendingJobs() == 0; }));
    main->runUntilIdle();
    EXPECT_TRUE(model->devices().empty());
    EXPECT_EQ(model->selectedID(), std::nullopt);
    EXPECT_EQ(model->selectedDeviceName(), "\u2014");
    EXPECT_EQ(told, 0);

    // The first camera changes both the list and the selection, yet observers hear of it once:
    // told goes from 0 to 1.
    cameras->add(fakeCamera("a"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 1; }));
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("a"));
    EXPECT_EQ(model->selectedDeviceName(), "Camera a");
    EXPECT_EQ(told, 1);

    cameras->add(fakeCamera("b"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 2; }));
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("a"));  // a set choice is never changed by the list
    EXPECT_EQ(told, 2);
    cameras->remove("nobody");  // the same list again
    cameras->remove("zzz");
    // That the two removals cause no notice cannot be awaited directly. Adding a third camera
    // gives the test something to wait for, and told going from 2 to exactly 3 proves that the
    // removals before it added none.
    cameras->add(fakeCamera("c"));
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 3; }));
    EXPECT_EQ(told, 3);

    model->select("b");  // shown at once, the service told in a task
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("b"));
    EXPECT_EQ(told, 4);
    // The choice outlives its camera: the id stays "b", while the name is looked up in the current
    // list, finds nothing and falls back to the dash shown when nothing is selected.
    cameras->remove("b");
    ASSERT_TRUE(runUntil([&] { return model->devices().size() == 2; }));
    EXPECT_EQ(model->selectedID(), std::optional<std::string>("b"));
    EXPECT_EQ(model->selectedDeviceName(), "\u2014");
}

// Each row makes a new model over the same service, switches the camera on under one access
// setting, and switches it off again so that the next row starts from an inactive service.
TEST_F(CameraViewModelsTest, TheStateFollowsTheServiceAndStartsReportThePromptOnlyWhenItSettles) {
    struct Row {
        const char* name;
        AccessStatus before;
        AccessStatus answer;
        std::vector<core::CameraAnalytics> events;
        core::CameraState state;
    };
    // Prompt and result are logged as a pair, and only when the start moved the access from
    // undecided to decided. With notDetermined before and after, the prompt settled nothing, so
    // neither event appears; an earlier decision gives none either.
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
        // The access is set before the model is made because the model takes its authorization on
        // creation, as the check just below expects.
        cameras->setAccess(row.before);
        answer = row.answer;
        auto model = CameraViewModel::make(service, analytics);
        EXPECT_EQ(model->authorization(), core::cameraAuthorization(camera::CameraPermission::statusOf(row.before)));
        int started = 0;
        // Counts finished start attempts, not running cameras: the refused and the undecided rows
        // also expect exactly one call although their state stays inactive.
        model->onCameraStarted = [&] { ++started; };
        model->startObserving();
        model->startObserving();
        model->setEnabled(true);
        EXPECT_EQ(model->state(), core::CameraState::inactive);  // only the service's report changes it
        ASSERT_TRUE(runUntil([&] { return started == 1; }));
        // The callback does not promise that the service's state report has arrived too, so the
        // state gets a wait of its own. In the rows that end inactive the condition holds already
        // and the wait returns at once.
        ASSERT_TRUE(runUntil([&] { return model->state() == row.state; }));
        EXPECT_EQ(model->isActive(), row.state == core::CameraState::active);
        EXPECT_EQ(analytics->taken(), row.events);
        // The start also refreshed the model's own copy of the authorization: in the refused row
        // it went from notDetermined to denied without a call to refreshAuthorization.
        EXPECT_EQ(model->authorization(), core::cameraAuthorization(camera::CameraPermission::statusOf(cameras->accessStatus())));

        // Off: no event, no start callback.
        model->setEnabled(false);
        ASSERT_TRUE(runUntil([&] { return model->state() == core::CameraState::inactive; }));
        // Runs whatever is still queued, so that a late start callback or event would be counted
        // by the two checks that follow.
        main->runUntilIdle();
        EXPECT_EQ(started, 1);
        EXPECT_TRUE(analytics->taken().empty());
    }
}

// Calls requestAccess directly, with no capture involved. The context in the events must be the
// source passed in, which is why the rows mix settings and inCall.
TEST_F(CameraViewModelsTest, RequestingAccessReportsOnlyAFirstDecision) {
    struct Row {
        const char* name;
        AccessStatus before;
        AccessStatus answer;
        AnalyticsInteractionSource source;
        bool granted;
        std::vector<core::CameraAnalytics> events;
    };
    // In the last two rows the scripted answer contradicts the earlier decision on purpose. The
    // fixture's source ignores the answer once access is decided, so "refused earlier" still
    // returns false and "granted earlier" still returns true, both without events.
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
        // Observers are told once when the request turns an undecided access into a decision, and
        // not at all when the authorization stays as it was.
        EXPECT_EQ(told, row.before == AccessStatus::notDetermined && row.answer != AccessStatus::notDetermined ? 1 : 0);
    }
    // A change made elsewhere shows at the next refresh only.
    cameras->setAccess(AccessStatus::authorized);
    // The model copies authorized here. The change to restricted on the next line leaves that copy
    // alone until refreshAuthorization reads the source again, and finding a restriction that way
    // does not present the access alert.
    auto model = CameraViewModel::make(service, analytics);
    cameras->setAccess(AccessStatus::restricted);
    EXPECT_EQ(model->authorization(), CameraAuthorization::authorized);
    EXPECT_EQ(model->refreshAuthorization(), CameraAuthorization::restricted);
    EXPECT_FALSE(model->isAccessAlertPresented());
}

// ---- Screen-recording gate ---------------------------------------------------------------

using screencapture::ScreenCaptureAnalytics;
using screencapture::ScreenCaptureAuthorizationStatus;

// The authorization as a test scripts it: a status and the answers of each request in turn.
struct ScriptedAuthorization final : screencapture::ScreenCaptureAuthorizing {
    // The status is fixed by the test and requestAccess never changes it, so a denied status stays
    // denied from call to call. The counters and answers are mutable because the interface
    // declares its methods const.
    ScreenCaptureAuthorizationStatus current = ScreenCaptureAuthorizationStatus::authorized;
    mutable std::deque<bool> answers;
    mutable int requests = 0;
    mutable int settingsOpened = 0;
    ScreenCaptureAuthorizationStatus status() const override { return current; }
    bool requestAccess() const override {
        ++requests;
        // With no answers left, or none scripted, a request is refused. A test that wants steady
        // refusals can leave the queue empty.
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void openSystemSettings() const override { ++settingsOpened; }
};

struct RecordedCaptureAnalytics final : screencapture::ScreenCaptureAnalyticsProtocol {
    // Needs no lock, unlike the camera recorder: ensureAccess gives its answer as a plain return
    // value and the tests call it from one thread.
    std::vector<ScreenCaptureAnalytics> events;
    void log(const ScreenCaptureAnalytics& event) override { events.push_back(event); }
};

struct ScriptedAlerts final : ScreenRecordingAlertPresenting {
    // Activation and alert go into one list, so comparing it checks their order as well as their
    // number: the application has to come forward before the modal alert opens.
    std::vector<std::string> steps;
    bool choosesOpen = false;
    // Stays empty until an alert runs, which lets a test tell "no alert" from an alert with the
    // wrong texts.
    std::optional<ScreenRecordingAlert> shown;
    void activateApplication() override { steps.push_back("activate"); }
    bool runModal(const ScreenRecordingAlert& alert) override {
        steps.push_back("alert");
        shown = alert;
        return choosesOpen;
    }
};

// Runs the gate once per row with fresh fakes and checks the answer together with its side
// effects: requests made, events logged, alert steps and openings of the settings.
TEST(ScreenRecordingAccessTest, EachStatusLeadsToItsAnswerEventsAndAlert) {
    constexpr auto side = AnalyticsInteractionSource::sideMenu;
    const ScreenCaptureAnalytics promptEvent{ScreenCaptureAnalytics::PermissionPrompt{"screen_recording", side}};
    const ScreenCaptureAnalytics deniedEvent{
        ScreenCaptureAnalytics::PermissionResult{"screen_recording", analytics::PermissionResult::denied, side}};
    const ScreenCaptureAnalytics alertEvent{ScreenCaptureAnalytics::PermissionDeniedAlert{"screen_recording", side}};
    struct Row {
        const char* name;
        ScreenCaptureAuthorizationStatus status;
        std::deque<bool> answers;
        bool choosesOpen;
        bool allowed;
        int requests;
        std::vector<ScreenCaptureAnalytics> events;
        std::vector<std::string> steps;
        int settingsOpened;
    };
    // A refusal is treated by where it comes from. From notDetermined the user has just seen the
    // prompt, so only the prompt event is logged and no alert follows. From denied the gate asks
    // once more first: a true ends it silently, while a false logs the result and the alert,
    // activates, shows the alert, and opens the settings once if runModal returned true.
    const std::vector<Row> rows = {
        {"authorized", ScreenCaptureAuthorizationStatus::authorized, {}, false, true, 0, {}, {}, 0},
        {"never asked, granted", ScreenCaptureAuthorizationStatus::notDetermined, {true}, false, true, 1, {promptEvent}, {}, 0},
        {"never asked, refused in the prompt", ScreenCaptureAuthorizationStatus::notDetermined, {false}, false, false, 1,
         {promptEvent}, {}, 0},
        {"refused, still refused, cancel", ScreenCaptureAuthorizationStatus::denied, {false}, false, false, 1,
         {deniedEvent, alertEvent}, {"activate", "alert"}, 0},
        {"refused, still refused, open settings", ScreenCaptureAuthorizationStatus::denied, {false}, true, false, 1,
         {deniedEvent, alertEvent}, {"activate", "alert"}, 1},
        {"refused, granted meanwhile", ScreenCaptureAuthorizationStatus::denied, {true}, false, true, 1, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto permissions = std::make_shared<ScriptedAuthorization>();
        permissions->current = row.status;
        permissions->answers = row.answers;
        auto events = std::make_shared<RecordedCaptureAnalytics>();
        auto alerts = std::make_shared<ScriptedAlerts>();
        alerts->choosesOpen = row.choosesOpen;
        const ScreenRecordingAccess access{permissions, events, alerts};
        EXPECT_EQ(access.ensureAccess(side), row.allowed);
        EXPECT_EQ(permissions->requests, row.requests);
        EXPECT_EQ(events->events, row.events);
        EXPECT_EQ(alerts->steps, row.steps);
        EXPECT_EQ(permissions->settingsOpened, row.settingsOpened);
        // Rows without an alert leave shown empty, so it is read only when set. Whether an alert
        // was due at all is already settled by the comparison of steps.
        if (alerts->shown) EXPECT_EQ(*alerts->shown, ScreenRecordingAccess::permissionDeniedAlert());
    }
}

TEST(ScreenRecordingAccessTest, TheAlertReadsItsFourTextsAndEachCallAsksAgain) {
    const auto alert = ScreenRecordingAccess::permissionDeniedAlert();
    EXPECT_EQ(alert.messageText, "Lumora can't see your screen");
    EXPECT_FALSE(alert.informativeText.empty());
    EXPECT_EQ(alert.openSettingsButton, "Open System Settings");
    EXPECT_EQ(alert.cancelButton, "Cancel");

    // No retry of its own: every call is one more request, result and alert.
    auto permissions = std::make_shared<ScriptedAuthorization>();
    // No answers are scripted, so both requests below are refused and the status stays denied
    // between them.
    permissions->current = ScreenCaptureAuthorizationStatus::denied;
    auto events = std::make_shared<RecordedCaptureAnalytics>();
    auto alerts = std::make_shared<ScriptedAlerts>();
    const ScreenRecordingAccess access{permissions, events, alerts};
    EXPECT_FALSE(access.ensureAccess(AnalyticsInteractionSource::composer));
    EXPECT_FALSE(access.ensureAccess(AnalyticsInteractionSource::composer));
    EXPECT_EQ(permissions->requests, 2);
    // Two calls with two events each, the denied result and the alert, make four. The steps add up
    // the same way: activate and alert, twice.
    EXPECT_EQ(events->events.size(), 4u);
    EXPECT_EQ(alerts->steps.size(), 4u);
    // The desktop's own permission (X11) always lets capture start.
    EXPECT_TRUE((ScreenRecordingAccess{std::make_shared<screencapture::ScreenCapturePermissions>(
                                           platform::makeInMemoryUserDefaults(), [] { return true; }, [] { return true; }),
                                       events, alerts})
                    .ensureAccess(AnalyticsInteractionSource::sideMenu));
}

// ---- Loading ring -------------------------------------------------------------------------

using Phase = CharacterLoadingRingPhase;
using sdk::CharacterLoadPhase;

// The scene asked about is "ivy" in all rows, and "wren" stands for a load of some other scene.
// The rows pin the precedence: a models fraction first, then the load phase together with its
// scene, the background and the pending flag.
TEST(CharacterLoadingRingTest, TheRingPhaseFollowsTheLoadOfThisScene) {
    struct Row {
        const char* name;
        CharacterLoadPhase load;
        bool showsBackground;
        bool pending;
        std::optional<double> models;
        Phase expected;
    };
    // A foreign download or processing shows the ring without a fraction, as 0.5 of "wren" says
    // nothing about "ivy". Completing needs three things at once: this scene ready, its background
    // shown, nothing pending. Lacking one of them gives preparing, and so does a ready of another
    // scene. The compared download uses 0.5f because it converts to double exactly.
    const std::vector<Row> rows = {
        {"models fraction wins over ready", CharacterLoadPhase::ready("ivy"), true, false, 0.4, Phase::downloading(0.4)},
        {"models fraction wins over a download", CharacterLoadPhase::downloading("ivy", 0.9f), false, false, 0.1,
         Phase::downloading(0.1)},
        {"download of this scene", CharacterLoadPhase::downloading("ivy", 0.5f), false, false, std::nullopt, Phase::downloading(0.5)},
        {"download of another scene", CharacterLoadPhase::downloading("wren", 0.5f), true, false, std::nullopt, Phase::downloading()},
        {"processing this scene", CharacterLoadPhase::processing("ivy"), false, false, std::nullopt, Phase::preparing()},
        {"processing another scene", CharacterLoadPhase::processing("wren"), false, false, std::nullopt, Phase::downloading()},
        {"ready, with background", CharacterLoadPhase::ready("ivy"), true, false, std::nullopt, Phase::completing()},
        {"ready, with background, pending", CharacterLoadPhase::ready("ivy"), true, true, std::nullopt, Phase::preparing()},
        {"ready, without background", CharacterLoadPhase::ready("ivy"), false, false, std::nullopt, Phase::preparing()},
        {"ready of another scene", CharacterLoadPhase::ready("wren"), true, false, std::nullopt, Phase::preparing()},
        {"checking", CharacterLoadPhase::checking("ivy"), true, false, std::nullopt, Phase::downloading()},
        {"failed", CharacterLoadPhase::failed("ivy", "no"), true, false, std::nullopt, Phase::downloading()},
        {"idle", CharacterLoadPhase::idle(), true, false, std::nullopt, Phase::downloading()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counts how often the flag's callable runs. The count is 1 even in rows whose load alone
        // decides the result, such as "checking" with a background, so the read does not depend on
        // the load being ready.
        int pendingReads = 0;
        const Phase phase = characterLoadingRingPhase({[&] { return row.load; }, "ivy",
                                                       [&] {
                                                           ++pendingReads;
                                                           return row.pending;
                                                       },
                                                       row.showsBackground, [&] { return row.models; }});
        EXPECT_EQ(phase, row.expected);
        // The pending flag is asked only with the background and without a models fraction.
        EXPECT_EQ(pendingReads, row.showsBackground && !row.models ? 1 : 0);
    }
}

TEST(CharacterLoadingRingTest, EndAngleAndFinishing) {
    struct Row {
        Phase phase;
        double end;
        RingEndAnimation animation;
        bool spins;
    };
    // A known fraction is clamped to 0..1, so -0.3 ends at 0 and 1.7 at 1, and such a ring stands
    // still. Without a fraction a fixed fifth of the circle turns. Completing closes the ring to 1
    // and keeps turning.
    const std::vector<Row> rows = {
        {Phase::downloading(0.5), 0.5, RingEndAnimation::spring, false},
        {Phase::downloading(-0.3), 0.0, RingEndAnimation::spring, false},
        {Phase::downloading(1.7), 1.0, RingEndAnimation::spring, false},
        {Phase::downloading(), 0.2, RingEndAnimation::none, true},
        {Phase::preparing(), 0.2, RingEndAnimation::none, true},
        {Phase::completing(), 1.0, RingEndAnimation::easeOut, true},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(ringEnd(row.phase), row.end);
        EXPECT_EQ(ringEndAnimation(row.phase), row.animation);
        EXPECT_EQ(row.phase.spins(), row.spins);
        // Spinning follows the second's fraction from the top; a determinate ring stays at the top.
        EXPECT_DOUBLE_EQ(ringAngleDegrees(row.phase, 800'000'000.25), row.spins ? 0.0 : -90.0);
        // The fraction of -2.25 is -0.25, giving -90 - 90 = -180. A fraction rounded down to 0.75
        // would give 180 instead and fail here.
        EXPECT_DOUBLE_EQ(ringAngleDegrees(row.phase, -2.25), row.spins ? -180.0 : -90.0);  // the sign of t kept
    }
    // Fixes the zero point: the reference date lies 978307200 seconds after the start of time_t,
    // so converting that moment gives 0.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(std::chrono::system_clock::from_time_t(978307200)), 0.0);
    EXPECT_EQ(Phase::downloading(), Phase::downloading());
    // A download without a fraction is a value of its own, not the same as one with some fraction.
    EXPECT_NE(Phase::downloading(0.5), Phase::downloading());

    struct Finish {
        CharacterLoadPhase phase;
        bool finished;
    };
    // A load is finished when it is ready or failed and belongs to the asked scene. A failure
    // counts as an end too, while "wren" being ready does not finish "ivy", and neither does a
    // download at 0.9.
    for (const Finish& row : std::vector<Finish>{{CharacterLoadPhase::ready("ivy"), true},
                                                  {CharacterLoadPhase::failed("ivy", "x"), true},
                                                  {CharacterLoadPhase::ready("wren"), false},
                                                  {CharacterLoadPhase::failed("wren", "x"), false},
                                                  {CharacterLoadPhase::downloading("ivy", 0.9f), false},
                                                  {CharacterLoadPhase::processing("ivy"), false},
                                                  {CharacterLoadPhase::checking("ivy"), false},
                                                  {CharacterLoadPhase::idle(), false}}) {
        EXPECT_EQ(isFinished(row.phase, "ivy"), row.finished) << sdk::describe(row.phase);
    }
}

}  // namespace
}  // namespace lumora::ui
