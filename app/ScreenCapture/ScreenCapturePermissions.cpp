/*
 * Works out the screen-recording status from a check function and a stored flag, and turns
 * screen-capture events into named analytics events. status() and requestAccess() share the flag,
 * which is what separates a refusal from a question not yet asked. Analytics events pass through
 * analyticsEvent() on their way to the tracker.
 */
#include "ScreenCapture/ScreenCapturePermissions.h"

#include "Analytics/AnalyticsConfiguration.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::screencapture {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

ScreenCapturePermissions::ScreenCapturePermissions()
    // Any X client may read the screen: there is no right to check or ask for.
    : ScreenCapturePermissions(platform::standardUserDefaults(), [] { return true; }, [] { return true; }) {}

// Both functions and the defaults are used without a check, so none of them may be empty.
ScreenCapturePermissions::ScreenCapturePermissions(std::shared_ptr<platform::UserDefaults> defaults,
                                                   std::function<bool()> preflight, std::function<bool()> request)
    : defaults(std::move(defaults)), preflight(std::move(preflight)), request(std::move(request)) {}

ScreenCaptureAuthorizationStatus ScreenCapturePermissions::status() const {
    if (preflight()) {
        // Asking for the status also writes: once a grant has been seen, a later refusal counts as
        // denied.
        defaults->set(kRequestedKey, true);
        return ScreenCaptureAuthorizationStatus::authorized;
    }
    // With a check that says no and no flag stored, the answer is notDetermined; after one
    // requestAccess() it is denied, whatever that request returned.
    return defaults->boolValue(kRequestedKey) ? ScreenCaptureAuthorizationStatus::denied
                                              : ScreenCaptureAuthorizationStatus::notDetermined;
}

bool ScreenCapturePermissions::requestAccess() const {
    // Stored before the request is made, so the flag stays set even if the request is refused.
    defaults->set(kRequestedKey, true);
    return request();
}

void ScreenCapturePermissions::openSystemSettings() const {
    static const fernhollowlogger::Logger log("ScreenCapturePermissions");
    log.info([] { return "no screen-recording settings exist on this desktop; nothing opened"; });
}

ScreenCaptureAnalyticsProvider::ScreenCaptureAnalyticsProvider()
    : analytics(analytics::AnalyticsConfiguration::provider()) {}

void ScreenCaptureAnalyticsProvider::log(const ScreenCaptureAnalytics& event) {
    // Without a tracker the event is dropped before it is even converted.
    if (analytics) analytics->track(event.analyticsEvent());
}

// std::visit needs an overload for each alternative, so a new kind of event does not compile until
// it is given a name and properties here.
AnalyticsEvent ScreenCaptureAnalytics::analyticsEvent() const {
    struct Visitor {
        AnalyticsEvent operator()(const ScreenShareToggle& e) const {
            return AnalyticsEvent("screen_share_toggle", AnalyticsProperties{{"enabled", e.enabled}, {"source", e.source}});
        }
        AnalyticsEvent operator()(const ScreenCaptureRegionSelected& e) const {
            return AnalyticsEvent("screen_capture_region_selected", AnalyticsProperties{{"source", e.source}});
        }
        AnalyticsEvent operator()(const PermissionPrompt& e) const {
            return AnalyticsEvent("permission_prompt", AnalyticsProperties{{"permission", e.permission}, {"context", e.context}});
        }
        AnalyticsEvent operator()(const PermissionResult& e) const {
            return AnalyticsEvent("permission_result",
                                  AnalyticsProperties{{"permission", e.permission}, {"result", e.result}, {"context", e.context}});
        }
        AnalyticsEvent operator()(const PermissionDeniedAlert& e) const {
            return AnalyticsEvent("permission_denied_alert",
                                  AnalyticsProperties{{"permission", e.permission}, {"context", e.context}});
        }
    };
    return std::visit(Visitor{}, event);
}

}  // namespace lumora::screencapture
