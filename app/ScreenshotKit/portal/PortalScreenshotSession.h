#pragma once

// Show area on a Wayland desktop, where the X server (XWayland) sees only
// its own windows and a grab of the screen is black where the others are:
// the desktop's screen cast gives the picture, and its own dialog is where
// the person chooses the screen or the window to show (asked once; the
// desktop's token for that choice is kept in the preferences). The whole
// picture is the selection. A closed dialog is a cancellation; a desktop that
// cannot give the picture is a cancellation the person is told of in a
// message box. Main thread only.

#include <QPointer>

#include <memory>
#include <string>

#include "ScreenshotKit/ScreenshotSession.h"

class QMessageBox;
class QWidget;

namespace lumora::platform {
class PortalScreenCast;
class UserDefaults;
}  // namespace lumora::platform

namespace lumora::screenshotkit {

class PortalScreenshotSession final : public ScreenshotSession,
                                      public std::enable_shared_from_this<PortalScreenshotSession> {
public:
    PortalScreenshotSession(std::shared_ptr<platform::UserDefaults> defaults, std::function<void()> onCapturing,
                            std::function<void(ScreenCaptureResult)> onFinished);
    ~PortalScreenshotSession() override;

    void start() override;
    void cancel() override;

    // Where the desktop's token for the person's choice is kept.
    static constexpr const char* kRestoreTokenKey = "screenCastRestoreToken";

private:
    void finish(ScreenCaptureResult result);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::function<void()> onCapturing_;
    std::function<void(ScreenCaptureResult)> onFinished_;
    std::unique_ptr<platform::PortalScreenCast> cast_;
};

// What the person reads when the desktop gave no picture.
std::string portalCaptureFailureText(bool desktopHasNoScreenCast);

class PortalScreenshotSessionFactory final : public ScreenshotSessionFactory {
public:
    explicit PortalScreenshotSessionFactory(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    std::shared_ptr<ScreenshotSession> makeSession(std::function<void()> onCapturing,
                                                   std::function<void(ScreenCaptureResult)> onFinished) const override;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace lumora::screenshotkit
