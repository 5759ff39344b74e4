#pragma once

// The two capture pills' models. CameraMenuViewModel turns the webcam on or
// off over the app's camera view model and explains refused access;
// ScreenCapturePillViewModel starts or stops sharing the screen behind the
// screen-recording gate, one toggle at a time. Main thread only.

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Media/ScreenRecordingService.h"
#include "UI/Kit/ScreenRecordingAccess.h"

namespace lumora::ui {
class CameraViewModel;
}

namespace lumora::sidemenu {

class SideMenuAlertPresenting;

class CameraMenuViewModel : public std::enable_shared_from_this<CameraMenuViewModel> {
public:
    CameraMenuViewModel(std::shared_ptr<ui::CameraViewModel> capture, std::shared_ptr<SideMenuAlertPresenting> alerts);

    const std::shared_ptr<ui::CameraViewModel>& capture() const noexcept { return capture_; }
    bool isActive() const;
    // Off when on; on when authorized; the access alert when refused; the
    // system's question when never asked (on only when granted).
    void toggle();

private:
    std::shared_ptr<ui::CameraViewModel> capture_;
    std::shared_ptr<SideMenuAlertPresenting> alerts_;
};

class ScreenCapturePillViewModel : public std::enable_shared_from_this<ScreenCapturePillViewModel> {
public:
    ScreenCapturePillViewModel(std::shared_ptr<core::ScreenCapturing> service, ui::ScreenRecordingAccess access);
    ~ScreenCapturePillViewModel();

    const std::shared_ptr<core::ScreenCapturing>& service() const noexcept { return service_; }
    const ui::ScreenRecordingAccess& access() const noexcept { return access_; }
    core::ScreenCaptureStatus status() const;
    // Stops a capture that runs or starts; else starts one once access is
    // granted. Taps while one is awaited are ignored.
    concurrencykit::Task<void> toggle();

    // Changes of the service's status, where the service reports them.
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    std::shared_ptr<core::ScreenCapturing> service_;
    ui::ScreenRecordingAccess access_;
    bool isToggling_ = false;
    std::optional<concurrencykit::ChangeObservers::Token> serviceToken_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::sidemenu
