/*
 * Combines the camera's authorization and activity with one request flag into the phase the card
 * shows, and starts or stops the service's preview to match. A request passes through an awaited
 * access prompt, so its conditions are checked before and again after it. The flag changes at once
 * on the main thread, while the service calls run in spawned tasks that hold the model strongly.
 */
#include "Settings/SettingsCameraPreview.h"

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"
#include "FernhollowLogger/Logger.h"
#include "MainSession/CameraViewModels.h"

namespace lumora::settings {

namespace ck = concurrencykit;
using core::CameraAuthorization;

std::shared_ptr<SettingsCameraPreview> SettingsCameraPreview::make(std::shared_ptr<core::CameraPreviewing> service,
                                                                   std::shared_ptr<ui::CameraViewModel> capture) {
    auto made = std::make_shared<SettingsCameraPreview>(Private{}, std::move(service), std::move(capture));
    if (made->capture_) {
        // The camera's authorization and activity are part of the phase; a
        // notification may still arrive once this model is gone.
        std::weak_ptr<SettingsCameraPreview> weak = made;
        made->captureToken_ = made->capture_->addObserver([weak] {
            if (auto self = weak.lock()) self->captureChanged();
        });
    }
    return made;
}

SettingsCameraPreview::SettingsCameraPreview(Private, std::shared_ptr<core::CameraPreviewing> service,
                                             std::shared_ptr<ui::CameraViewModel> capture)
    : service_(std::move(service)), capture_(std::move(capture)) {
    concurrencykit::assertMainThread();
}

// Only drops the references: leaving the screen (stop) gives the preview up.
SettingsCameraPreview::~SettingsCameraPreview() {
    if (capture_) capture_->removeObserver(captureToken_);
}

// The order decides: denied access hides everything else, and an active camera outranks a
// requested preview. With a granted camera, the flag set and capture active, the result is
// cameraActive. Without a capture model the authorization counts as not determined.
SettingsCameraPreview::Phase SettingsCameraPreview::phase() const {
    const CameraAuthorization authorization = capture_ ? capture_->authorization() : CameraAuthorization::notDetermined;
    if (authorization == CameraAuthorization::denied || authorization == CameraAuthorization::restricted) return Phase::denied;
    if (capture_ && capture_->isActive()) return Phase::cameraActive;
    if (previewRequested_) return Phase::active;
    return Phase::showPreview;
}

void SettingsCameraPreview::start() {
    if (capture_) {
        capture_->startObserving();
        capture_->refreshAuthorization();
    }
    // This flag lets captureChanged stop the preview and lets a pending request finish.
    observing_ = true;
}

void SettingsCameraPreview::stop() {
    // A request still awaiting access has not set the preview flag, so stopPreview would skip it;
    // clearing this is what makes it give up.
    observing_ = false;
    stopPreview();
}

void SettingsCameraPreview::captureChanged() {
    // A conversation took the camera: the card's picture goes at once.
    if (observing_ && capture_ && capture_->isActive()) stopPreview();
    observers_.notify();
}

void SettingsCameraPreview::setPreviewRequested(bool value) {
    if (previewRequested_ == value) return;
    previewRequested_ = value;
    observers_.notify();
}

void SettingsCameraPreview::requestPreview() {
    // The null check here is what lets the request task use the capture model without one of its
    // own.
    if (!capture_ || capture_->isActive() || previewRequested_) return;
    ck::spawn(ck::mainExecutor(), request(shared_from_this()), {.name = "SettingsCameraPreview.request"});
}

ck::Task<void> SettingsCameraPreview::request(std::shared_ptr<SettingsCameraPreview> self) {
    const bool granted = co_await self->capture_->requestAccess(analytics::AnalyticsInteractionSource::settings);
    if (!granted) co_return;  // a refusal shows as the denied face
    // Checked again because a conversation may have taken the camera during the await.
    if (self->capture_->isActive()) co_return;
    // The card may have left the screen while the answer was awaited: then
    // nothing would stop this preview, so none starts.
    if (!self->observing_) co_return;
    // Set before the service call is awaited, so a stop that arrives while the preview is starting
    // finds the flag and releases it.
    self->setPreviewRequested(true);
    if (self->service_) co_await self->service_->startPreview();
}

void SettingsCameraPreview::stopPreview() {
    if (!previewRequested_) return;
    // Cleared before the task is spawned: a second call returns above, so one preview is released
    // once. Observers see the new phase without waiting for the service.
    setPreviewRequested(false);
    // shared_from_this would throw during destruction, so this cannot be called from the
    // destructor.
    ck::spawn(ck::mainExecutor(), release(shared_from_this()), {.name = "SettingsCameraPreview.stop"});
}

ck::Task<void> SettingsCameraPreview::release(std::shared_ptr<SettingsCameraPreview> self) {
    if (self->service_) co_await self->service_->stopPreview();
}

void SettingsCameraPreview::openSystemSettings() const {
    static const fernhollowlogger::Logger log("fernhollow-settings.camera");
    log.debug([] { return "camera access follows the video nodes' permissions; no settings page to open"; });
}

}  // namespace lumora::settings
