// The kit's Qt-free models of the main window: the screen-recording gate over
// an in-memory authorization with a scripted alert, and the loading ring's
// phase, end and turn.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "UI/Kit/CharacterLoadingRing.h"
#include "UI/Kit/LoaderArcs.h"
#include "UI/Kit/ScreenRecordingAccess.h"

namespace lumora::ui {
namespace {

using analytics::AnalyticsInteractionSource;

// ---- Screen-recording gate ---------------------------------------------------------------

using screencapture::ScreenCaptureAnalytics;
using screencapture::ScreenCaptureAuthorizationStatus;

// The authorization as a test scripts it: a status and the answers of each request in turn.
struct ScriptedAuthorization final : screencapture::ScreenCaptureAuthorizing {
    ScreenCaptureAuthorizationStatus current = ScreenCaptureAuthorizationStatus::authorized;
    // Mutable because the overridden methods are const: a call through the interface still has to
    // use up an answer and count itself.
    mutable std::deque<bool> answers;
    mutable int requests = 0;
    mutable int settingsOpened = 0;
    ScreenCaptureAuthorizationStatus status() const override { return current; }
    // Counts before it looks at the script, so a request with no answer left is still seen, and it
    // comes back as refused. Answers are used up front first: with {true, false} the first call
    // grants and the second refuses.
    bool requestAccess() const override {
        ++requests;
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void openSystemSettings() const override { ++settingsOpened; }
};

// Keeps whole events in the order logged, so comparing the vector also catches an extra, missing
// or swapped event.
struct RecordedCaptureAnalytics final : screencapture::ScreenCaptureAnalyticsProtocol {
    std::vector<ScreenCaptureAnalytics> events;
    void log(const ScreenCaptureAnalytics& event) override { events.push_back(event); }
};

// Both calls write to one list, which lets a test see that the application is activated before the
// alert runs. runModal returns at once with the scripted choice, true meaning that settings were
// chosen, and shown stays empty until an alert has run.
struct ScriptedAlerts final : ScreenRecordingAlertPresenting {
    std::vector<std::string> steps;
    bool choosesOpen = false;
    std::optional<ScreenRecordingAlert> shown;
    void activateApplication() override { steps.push_back("activate"); }
    bool runModal(const ScreenRecordingAlert& alert) override {
        steps.push_back("alert");
        shown = alert;
        return choosesOpen;
    }
};

// Each row gets its own three fakes and a single ensureAccess call, then its effects are compared:
// the answer, the number of requests, the events, the alert steps and the visits to settings. An
// empty list in a row states that nothing of that kind may happen.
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
        // Zero only where the status is already authorized: the gate then returns true without
        // asking.
        int requests;
        std::vector<ScreenCaptureAnalytics> events;
        std::vector<std::string> steps;
        int settingsOpened;
    };
    // The status held before the request decides the path. From notDetermined the prompt event is
    // logged and a refusal ends there, with no alert. From denied the request is made again: a
    // grant leaves no event, while a refusal logs the result and the alert, and shows the alert
    // after activation. Settings open only when that alert returns true.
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
        // Copied, because requestAccess pops from its own deque while the row is const.
        permissions->answers = row.answers;
        auto events = std::make_shared<RecordedCaptureAnalytics>();
        auto alerts = std::make_shared<ScriptedAlerts>();
        alerts->choosesOpen = row.choosesOpen;
        // The test keeps its own shared pointers to the fakes, so it can read what they recorded
        // after the call.
        const ScreenRecordingAccess access{permissions, events, alerts};
        EXPECT_EQ(access.ensureAccess(side), row.allowed);
        EXPECT_EQ(permissions->requests, row.requests);
        EXPECT_EQ(events->events, row.events);
        EXPECT_EQ(alerts->steps, row.steps);
        EXPECT_EQ(permissions->settingsOpened, row.settingsOpened);
        // Guarded because an optional without a value must not be dereferenced; whether an alert
        // had to appear is already settled by the steps above.
        if (alerts->shown) EXPECT_EQ(*alerts->shown, ScreenRecordingAccess::permissionDeniedAlert());
    }
}

TEST(ScreenRecordingAccessTest, TheAlertReadsItsFourTextsAndEachCallAsksAgain) {
    const auto alert = ScreenRecordingAccess::permissionDeniedAlert();
    EXPECT_EQ(alert.messageText, "Lumora can't see your screen");
    // Only its presence is checked, so the explanatory wording can change without touching this
    // test.
    EXPECT_FALSE(alert.informativeText.empty());
    EXPECT_EQ(alert.openSettingsButton, "Open System Settings");
    EXPECT_EQ(alert.cancelButton, "Cancel");

    // No retry of its own: every call is one more request, result and alert.
    auto permissions = std::make_shared<ScriptedAuthorization>();
    // No answers are scripted, so each request falls through to the refusal for an empty queue.
    permissions->current = ScreenCaptureAuthorizationStatus::denied;
    auto events = std::make_shared<RecordedCaptureAnalytics>();
    auto alerts = std::make_shared<ScriptedAlerts>();
    const ScreenRecordingAccess access{permissions, events, alerts};
    EXPECT_FALSE(access.ensureAccess(AnalyticsInteractionSource::composer));
    EXPECT_FALSE(access.ensureAccess(AnalyticsInteractionSource::composer));
    EXPECT_EQ(permissions->requests, 2);
    // Two refused calls, each logging a result and an alert event: 2 x 2 = 4. The steps below add
    // up the same way, activate and alert per call.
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

TEST(CharacterLoadingRingTest, TheRingPhaseFollowsTheLoadOfThisScene) {
    struct Row {
        const char* name;
        CharacterLoadPhase load;
        bool showsBackground;
        bool pending;
        std::optional<double> models;
        Phase expected;
    };
    // A models fraction beats any load phase. Without one, the scene name matters: a fraction
    // reported for "wren" must not appear on the ring of "ivy", which falls back to a download
    // without a fraction. Completing needs three things at once: ready for this scene, a
    // background and nothing pending. 0.5f is exact in binary and so equals the double 0.5; 0.9f
    // would not equal 0.9, but in that row 0.1 takes its place.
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
        int pendingReads = 0;
        // Load, pending flag and models fraction are passed as callables and the background as a
        // plain value, so the function decides what it reads; the counter makes the reads of the
        // pending flag visible.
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
    // A given fraction is clamped to 0..1, so -0.3 ends at 0.0 and 1.7 at 1.0, and such a ring
    // stands still. Without a fraction the ring is a fixed arc of 0.2 that spins. Completing
    // closes the ring to 1.0 while it goes on spinning.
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
        // A quarter second is a quarter turn from the top: -90 + 0.25 x 360 = 0 above. For -2.25
        // the fraction is -0.25, which gives -90 - 90 = -180; a fraction rounded down to 0.75
        // would give +180 and fail here.
        EXPECT_DOUBLE_EQ(ringAngleDegrees(row.phase, -2.25), row.spins ? -180.0 : -90.0);  // the sign of t kept
    }
    // The reference date lies this many seconds after the Unix epoch, so that time point maps to
    // zero.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(std::chrono::system_clock::from_time_t(978307200)), 0.0);
    // Equality has to tell a missing fraction from a given one, because the phase table of the
    // test above compares whole phases.
    EXPECT_EQ(Phase::downloading(), Phase::downloading());
    EXPECT_NE(Phase::downloading(0.5), Phase::downloading());

    struct Finish {
        CharacterLoadPhase phase;
        bool finished;
    };
    // Finished means that the load of the scene asked about has ended, well or badly, so a failure
    // counts as much as ready does. The end of another scene's load does not count, nor does a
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
