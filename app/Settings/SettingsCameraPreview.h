#pragma once

// The model behind the preferences' camera card: which face the card shows
// (the live picture, the offer to show it, a note that a conversation uses
// the camera, or the no-access prompt), and the camera service's preview
// started on the user's request and given up when the card leaves the
// screen or a conversation switches the camera on. It captures nothing
// itself. Main thread only.

#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::core {
class CameraPreviewing;
}
namespace lumora::ui {
class CameraViewModel;
}

namespace lumora::settings {

class SettingsCameraPreview : public std::enable_shared_from_this<SettingsCameraPreview> {
    struct Private {};

public:
    enum class Phase { active, showPreview, cameraActive, denied };

    static std::shared_ptr<SettingsCameraPreview> make(std::shared_ptr<core::CameraPreviewing> service,
                                                       std::shared_ptr<ui::CameraViewModel> capture);
    SettingsCameraPreview(Private, std::shared_ptr<core::CameraPreviewing> service, std::shared_ptr<ui::CameraViewModel> capture);
    ~SettingsCameraPreview();

    const std::shared_ptr<core::CameraPreviewing>& service() const noexcept { return service_; }
    const std::shared_ptr<ui::CameraViewModel>& capture() const noexcept { return capture_; }
    bool isObserving() const noexcept { return observing_; }
    bool previewRequested() const noexcept { return previewRequested_; }
    Phase phase() const;

    // The card came on screen: follow the camera's activity.
    void start();
    // The card left the screen: stop following and give up the preview.
    void stop();
    // The user asked for the picture; asks for access first.
    void requestPreview();
    void stopPreview();
    // There is no privacy page to open on this desktop: logs one line.
    void openSystemSettings() const;

    // Told when `phase` may have changed (the request flag, the camera's
    // authorization or activity).
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> request(std::shared_ptr<SettingsCameraPreview> self);
    static concurrencykit::Task<void> release(std::shared_ptr<SettingsCameraPreview> self);
    void captureChanged();
    void setPreviewRequested(bool value);

    std::shared_ptr<core::CameraPreviewing> service_;
    std::shared_ptr<ui::CameraViewModel> capture_;
    bool observing_ = false;
    bool previewRequested_ = false;
    concurrencykit::ChangeObservers::Token captureToken_{};
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::settings
