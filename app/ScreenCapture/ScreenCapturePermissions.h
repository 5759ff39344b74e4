#pragma once

// The screen-recording right and the screen-capture analytics. X11 has no
// such right: any client may read the screen, so the default check always
// grants it and there is no settings pane to open. The request flag is still
// kept as the other desktops keep it, so a later check that says no reads as
// "denied" once access was asked for or seen.

#include <functional>
#include <memory>

#include "Analytics/AnalyticsTracking.h"
#include "ScreenCapture/ScreenCaptureSession.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::screencapture {

enum class ScreenCaptureAuthorizationStatus { authorized, notDetermined, denied };

class ScreenCaptureAuthorizing {
public:
    virtual ~ScreenCaptureAuthorizing() = default;
    virtual ScreenCaptureAuthorizationStatus status() const = 0;
    virtual bool requestAccess() const = 0;
    virtual void openSystemSettings() const = 0;
};

struct ScreenCapturePermissions final : ScreenCaptureAuthorizing {
    static constexpr const char* kRequestedKey = "fernhollow.screen-capture.has-requested-access";

    std::shared_ptr<platform::UserDefaults> defaults;
    std::function<bool()> preflight;
    std::function<bool()> request;

    // The standard defaults and the desktop's checks (both grant on X11).
    ScreenCapturePermissions();
    ScreenCapturePermissions(std::shared_ptr<platform::UserDefaults> defaults, std::function<bool()> preflight,
                             std::function<bool()> request);

    ScreenCaptureAuthorizationStatus status() const override;
    bool requestAccess() const override;
    // No pane exists on this desktop: says so in the log and opens nothing.
    void openSystemSettings() const override;
};

struct ScreenCaptureAnalyticsProvider final : ScreenCaptureAnalyticsProtocol {
    std::shared_ptr<analytics::AnalyticsTracking> analytics;

    // The process-wide provider.
    ScreenCaptureAnalyticsProvider();
    explicit ScreenCaptureAnalyticsProvider(std::shared_ptr<analytics::AnalyticsTracking> analytics)
        : analytics(std::move(analytics)) {}

    void log(const ScreenCaptureAnalytics& event) override;
};

}  // namespace lumora::screencapture
