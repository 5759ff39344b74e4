/*
 * Turns the current authorization status into a yes or no for the caller, asking or explaining on
 * the way. Only an earlier refusal can lead to the alert; a first request that is refused just
 * returns false. Analytics and alerts may be null and are then skipped, while a null permissions
 * object means no access.
 */
#include "UI/Kit/ScreenRecordingAccess.h"

#include "ConcurrencyKit/MainThread.h"
#include "UI/KitStrings.h"
#include "UI/Strings.h"

namespace lumora::ui {

using screencapture::ScreenCaptureAnalytics;
using screencapture::ScreenCaptureAuthorizationStatus;

bool ScreenRecordingAccess::ensureAccess(analytics::AnalyticsInteractionSource source) const {
    concurrencykit::assertMainThread();
    if (!permissions) return false;
    switch (permissions->status()) {
        case ScreenCaptureAuthorizationStatus::authorized: return true;
        case ScreenCaptureAuthorizationStatus::notDetermined:
            log({ScreenCaptureAnalytics::PermissionPrompt{kPermission, source}});
            return permissions->requestAccess();
        case ScreenCaptureAuthorizationStatus::denied: break;
    }
    // Granted meanwhile in the system settings: the renewed request says so.
    if (permissions->requestAccess()) return true;
    // Logged only once the renewed request has failed, so a permission granted in the meantime
    // leaves no denied result in analytics.
    log({ScreenCaptureAnalytics::PermissionResult{kPermission, analytics::PermissionResult::denied, source}});
    showPermissionDeniedAlert(source);
    return false;
}

ScreenRecordingAlert ScreenRecordingAccess::permissionDeniedAlert() {
    return {Strings::screenRecordingPermissionTitle().resolved(), Strings::screenRecordingPermissionMessage().resolved(),
            Strings::screenRecordingOpenSystemSettings().resolved(), KitStrings::dialogCancel().resolved()};
}

void ScreenRecordingAccess::showPermissionDeniedAlert(analytics::AnalyticsInteractionSource source) const {
    log({ScreenCaptureAnalytics::PermissionDeniedAlert{kPermission, source}});
    if (!alerts) return;
    alerts->activateApplication();
    // permissions needs no null check here because ensureAccess, the one caller, has already
    // returned for null. Opening the settings does not alter the result: ensureAccess still
    // returns false, and a grant made there counts from the next call.
    if (alerts->runModal(permissionDeniedAlert())) permissions->openSystemSettings();
}

void ScreenRecordingAccess::log(ScreenCaptureAnalytics event) const {
    if (analytics) analytics->log(event);
}

}  // namespace lumora::ui
