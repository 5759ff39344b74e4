#pragma once

// The one check features make right before they capture the screen: true
// when capture may start. A permission never asked for is asked now (the
// prompt reported to analytics); one refused earlier is asked once more and,
// still refused, explained in a modal alert that offers the system settings.
// A refusal is no error: the gate returns false and never retries on its own.
// Main thread; the alert blocks the caller until it is answered.

#include <memory>
#include <string>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ScreenCapture/ScreenCapturePermissions.h"

namespace lumora::ui {

// The alert's texts, resolved for the current locale.
struct ScreenRecordingAlert {
    std::string messageText;
    std::string informativeText;
    std::string openSettingsButton;  // first
    std::string cancelButton;        // second
    bool operator==(const ScreenRecordingAlert&) const = default;
};

// Where the alert is shown: a message box on the desktop, a script in tests.
class ScreenRecordingAlertPresenting {
public:
    virtual ~ScreenRecordingAlertPresenting() = default;
    // Raises and activates the application's window; a window manager may
    // refuse, and the flow goes on all the same.
    virtual void activateApplication() = 0;
    // Runs the informational alert modally; true when the first button was chosen.
    virtual bool runModal(const ScreenRecordingAlert& alert) = 0;
};

struct ScreenRecordingAccess {
    static constexpr const char* kPermission = "screen_recording";

    std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permissions;
    std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics;
    std::shared_ptr<ScreenRecordingAlertPresenting> alerts;

    bool ensureAccess(analytics::AnalyticsInteractionSource source) const;

    static ScreenRecordingAlert permissionDeniedAlert();

private:
    void showPermissionDeniedAlert(analytics::AnalyticsInteractionSource source) const;
    void log(screencapture::ScreenCaptureAnalytics event) const;
};

}  // namespace lumora::ui
