/*
 * Checks how the capture permission is worked out from a stored flag and a preflight answer, and
 * that each analytics case becomes the right event. The permission tests pass in-memory defaults
 * and their own callbacks, so both inputs are under their control; the X11 test borrows the
 * callbacks of a default-built object instead. The analytics test sends its cases through a
 * tracker that records what it is given.
 */
#include <gtest/gtest.h>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "ScreenCapture/ScreenCapturePermissions.h"

namespace lumora::screencapture {
namespace {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using Source = analytics::AnalyticsInteractionSource;

// A true preflight gives authorized whatever the flag says. Only when it is false does the flag
// decide: set means denied, unset means not yet asked.
TEST(ScreenCapturePermissions, TheFlagTellsNotAskedFromDenied) {
    struct Case {
        // Without a value the key is never written, which boolValue reads as false, as the first
        // row's flagAfter shows.
        std::optional<bool> flag;
        bool preflight;
        ScreenCaptureAuthorizationStatus expected;
        bool flagAfter;
    };
    const Case cases[] = {
        {std::nullopt, false, ScreenCaptureAuthorizationStatus::notDetermined, false},
        {true, false, ScreenCaptureAuthorizationStatus::denied, true},
        {std::nullopt, true, ScreenCaptureAuthorizationStatus::authorized, true},
        {true, true, ScreenCaptureAuthorizationStatus::authorized, true},
    };
    for (const auto& c : cases) {
        auto defaults = platform::makeInMemoryUserDefaults();
        if (c.flag) defaults->set(ScreenCapturePermissions::kRequestedKey, *c.flag);
        ScreenCapturePermissions permissions(defaults, [&] { return c.preflight; }, [] { return false; });
        EXPECT_EQ(permissions.status(), c.expected);
        // Calling status() can write too: in the third row nothing was stored, preflight is true,
        // and the flag is true afterwards.
        EXPECT_EQ(defaults->boolValue(ScreenCapturePermissions::kRequestedKey), c.flagAfter);
    }
}

TEST(ScreenCapturePermissions, AskingSetsTheFlagFirstWhateverTheAnswer) {
    for (const bool granted : {false, true}) {
        auto defaults = platform::makeInMemoryUserDefaults();
        // Filled from inside the request callback, so it shows the flag as it was at the moment of
        // asking. If requestAccess() set the flag only after the callback returned, this would
        // stay false.
        bool flagWhenAsked = false;
        bool preflight = false;
        ScreenCapturePermissions permissions(defaults, [&] { return preflight; }, [&] {
            flagWhenAsked = defaults->boolValue(ScreenCapturePermissions::kRequestedKey);
            return granted;
        });
        EXPECT_EQ(permissions.status(), ScreenCaptureAuthorizationStatus::notDetermined);
        EXPECT_EQ(permissions.requestAccess(), granted);
        EXPECT_TRUE(flagWhenAsked);
        // Denied even in the round where the request was granted, because preflight still answers
        // false and the flag is now set. The status follows preflight, not the answer to the
        // request.
        EXPECT_EQ(permissions.status(), ScreenCaptureAuthorizationStatus::denied);
    }
}

TEST(ScreenCapturePermissions, OnX11AccessIsGrantedAndNoPaneOpens) {
    auto defaults = platform::makeInMemoryUserDefaults();
    // Supplies the default preflight and request callbacks. The object under test combines them
    // with in-memory defaults, so the flag it sets stays inside this test.
    ScreenCapturePermissions system;
    ScreenCapturePermissions permissions(defaults, system.preflight, system.request);
    EXPECT_EQ(permissions.status(), ScreenCaptureAuthorizationStatus::authorized);
    EXPECT_TRUE(permissions.requestAccess());
    // Has to exist before the call whose log line it counts. That single info line is how the test
    // sees that the request was handled without opening anything.
    fernhollowlogger::testing::ScopedCapturingLog log;
    permissions.openSystemSettings();
    EXPECT_EQ(log->count(fernhollowlogger::LogLevel::info, "ScreenCapturePermissions"), 1u);
}

// Keeps a copy of each event in the order sent. Calls to set() are dropped, since the test
// compares events only.
class RecordingTracker final : public analytics::AnalyticsTracking {
public:
    void track(const AnalyticsEvent& event) override { events.push_back(event); }
    void set(const std::string&, const analytics::AnalyticsValue&) override {}
    std::vector<AnalyticsEvent> events;
};

TEST(ScreenCaptureAnalyticsProvider, EachCaseSendsItsNameAndParameters) {
    struct Case {
        ScreenCaptureAnalytics event;
        AnalyticsEvent expected;
    };
    using A = ScreenCaptureAnalytics;
    // The toggle and region events carry the interaction source under "source", while the three
    // permission events carry it under "context". The names and keys are written out here, so
    // renaming one in the provider fails its row.
    const Case cases[] = {
        {{A::ScreenShareToggle{true, Source::conversation}},
         AnalyticsEvent("screen_share_toggle", AnalyticsProperties{{"enabled", true}, {"source", Source::conversation}})},
        {{A::ScreenCaptureRegionSelected{Source::hotkey}},
         AnalyticsEvent("screen_capture_region_selected", AnalyticsProperties{{"source", Source::hotkey}})},
        {{A::PermissionPrompt{"screen_recording", Source::conversation}},
         AnalyticsEvent("permission_prompt",
                        AnalyticsProperties{{"permission", "screen_recording"}, {"context", Source::conversation}})},
        {{A::PermissionResult{"screen_recording", analytics::PermissionResult::denied, Source::conversation}},
         AnalyticsEvent("permission_result", AnalyticsProperties{{"permission", "screen_recording"},
                                                                 {"result", analytics::PermissionResult::denied},
                                                                 {"context", Source::conversation}})},
        {{A::PermissionDeniedAlert{"screen_recording", Source::conversation}},
         AnalyticsEvent("permission_denied_alert",
                        AnalyticsProperties{{"permission", "screen_recording"}, {"context", Source::conversation}})},
    };
    for (const auto& c : cases) {
        // A new tracker for each case lets the whole list be compared, which proves that one log()
        // call sends exactly one event.
        auto tracker = std::make_shared<RecordingTracker>();
        ScreenCaptureAnalyticsProvider(tracker).log(c.event);
        EXPECT_EQ(tracker->events, (std::vector{c.expected}));
    }
}

}  // namespace
}  // namespace lumora::screencapture
