#pragma once

// The window's view of the camera: whether it runs (CameraViewModel) and the
// device list (CameraDevicesViewModel), both following the one camera service
// on the main thread. What is here is what the window layer uses: creation
// and the start of the following; the main window adds its controls.

#include <functional>
#include <memory>
#include <vector>

#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"

namespace lumora::ui {

class CameraViewModel : public std::enable_shared_from_this<CameraViewModel> {
    struct Private {};

public:
    static std::shared_ptr<CameraViewModel> make(std::shared_ptr<core::CameraService> service,
                                                 std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics);
    CameraViewModel(Private, std::shared_ptr<core::CameraService> service,
                    std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics);
    ~CameraViewModel();

    // Follows the service's state on the main executor; again does nothing.
    void startObserving();
    core::CameraState state() const noexcept { return state_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> follow(std::weak_ptr<CameraViewModel> weak,
                                             concurrencykit::AsyncStream<core::CameraState> updates);

    std::shared_ptr<core::CameraService> service_;
    std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics_;
    core::CameraState state_ = core::CameraState::inactive;
    concurrencykit::TaskHandle<void> observation_;
    concurrencykit::ChangeObservers observers_;
};

class CameraDevicesViewModel : public std::enable_shared_from_this<CameraDevicesViewModel> {
    struct Private {};

public:
    static std::shared_ptr<CameraDevicesViewModel> make(std::shared_ptr<core::CameraService> service);
    CameraDevicesViewModel(Private, std::shared_ptr<core::CameraService> service);
    ~CameraDevicesViewModel();

    // Follows the device list on the main executor; again does nothing.
    void startObserving();
    const std::vector<camera::CameraDevice>& devices() const noexcept { return devices_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> follow(std::weak_ptr<CameraDevicesViewModel> weak,
                                             concurrencykit::AsyncStream<std::vector<camera::CameraDevice>> updates);

    std::shared_ptr<core::CameraService> service_;
    std::vector<camera::CameraDevice> devices_;
    concurrencykit::TaskHandle<void> observation_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
