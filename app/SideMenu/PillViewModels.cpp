/*
 * Turns taps on the camera and screen pills into calls on the shared capture objects. Neither
 * model keeps an on/off state of its own: isActive() and status() ask the capture object each
 * time, and a missing one reads as off and makes toggle() do nothing.
 */
#include "SideMenu/PillViewModels.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "SideMenu/SideMenuAlerts.h"
#include "MainSession/CameraViewModels.h"

namespace lumora::sidemenu {

namespace ck = concurrencykit;

CameraMenuViewModel::CameraMenuViewModel(std::shared_ptr<ui::CameraViewModel> capture,
                                         std::shared_ptr<SideMenuAlertPresenting> alerts)
    : capture_(std::move(capture)), alerts_(std::move(alerts)) {}

bool CameraMenuViewModel::isActive() const { return capture_ && capture_->isActive(); }

// The order of the checks matters: an active camera is switched off whatever its authorization,
// and the system's question is reached only when access is neither granted, denied nor restricted.
void CameraMenuViewModel::toggle() {
    if (!capture_) return;
    const auto authorization = capture_->refreshAuthorization();
    if (capture_->isActive()) {
        capture_->setEnabled(false);
        return;
    }
    if (capture_->isAuthorized()) {
        capture_->setEnabled(true);
        return;
    }
    if (authorization == core::CameraAuthorization::denied || authorization == core::CameraAuthorization::restricted) {
        if (alerts_) alerts_->runModal(cameraPermissionAlert());
        return;
    }
    // Captures the camera model instead of this, so the pending answer does not depend on the pill
    // model.
    ck::spawn(ck::mainExecutor(), [capture = capture_]() -> ck::Task<void> {
        if (co_await capture->requestAccess(analytics::AnalyticsInteractionSource::inCall)) capture->setEnabled(true);
    }, {.name = "side-menu.camera-access"});
}

ScreenCapturePillViewModel::ScreenCapturePillViewModel(std::shared_ptr<core::ScreenCapturing> service,
                                                       ui::ScreenRecordingAccess access)
    : service_(std::move(service)), access_(std::move(access)) {
    // The recording service reports its status; other services are read when drawn.
    if (auto recording = std::dynamic_pointer_cast<core::ScreenRecordingService>(service_)) {
        serviceToken_ = recording->observers().add([this] { observers_.notify(); });
    }
}

// A token exists only if the constructor's cast succeeded; the service is shared, so its callback
// into this object must go.
ScreenCapturePillViewModel::~ScreenCapturePillViewModel() {
    if (!serviceToken_) return;
    if (auto recording = std::dynamic_pointer_cast<core::ScreenRecordingService>(service_))
        recording->observers().remove(*serviceToken_);
}

core::ScreenCaptureStatus ScreenCapturePillViewModel::status() const {
    return service_ ? service_->status() : core::ScreenCaptureStatus::off;
}

ck::Task<void> ScreenCapturePillViewModel::toggle() {
    if (isToggling_ || !service_) co_return;
    // Holds the model and its service across the awaits.
    const auto self = shared_from_this();
    const auto service = service_;
    isToggling_ = true;
    try {
        // Any status but off leads to stop(), including a capture that is still starting.
        if (service->status() != core::ScreenCaptureStatus::off) {
            co_await service->stop();
        } else if (access_.ensureAccess(analytics::AnalyticsInteractionSource::sideMenu)) {
            co_await service->start();
        }
    } catch (...) {
        // The service reports its failures through its status.
    }
    isToggling_ = false;
}

}  // namespace lumora::sidemenu
