#pragma once

// The window's view of the camera: whether it runs and may run
// (CameraViewModel) and the device list with the user's choice
// (CameraDevicesViewModel), both over the one camera service on the main
// thread. Neither captures anything: they ask the service and show what it
// reports. Permission prompts are reported to analytics only when the
// authorization was not determined before the request.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsInteractionSource.h"
#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/CameraService.h"

namespace lumora::ui {

class CameraViewModel : public std::enable_shared_from_this<CameraViewModel> {
    struct Private {};

public:
    static std::shared_ptr<CameraViewModel> make(std::shared_ptr<core::CameraControlling> camera,
                                                 std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics);
    CameraViewModel(Private, std::shared_ptr<core::CameraControlling> camera,
                    std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics);
    ~CameraViewModel();

    // Follows the service's state on the main executor; again does nothing.
    void startObserving();
    core::CameraState state() const noexcept { return state_; }
    core::CameraAuthorization authorization() const noexcept { return authorization_; }
    bool isActive() const noexcept { return state_ == core::CameraState::active; }
    bool isAuthorized() const noexcept { return authorization_ == core::CameraAuthorization::authorized; }
    // The owner's alert flag; nothing here changes it.
    bool isAccessAlertPresented() const noexcept { return accessAlertPresented_; }
    void setAccessAlertPresented(bool presented);

    // Asks the service to turn the camera on or off in a main-thread task and
    // returns at once; `state()` follows when the service reports it.
    void setEnabled(bool enabled);
    // The service's answer; the prompt and its result go to analytics only
    // when the authorization was not determined before.
    concurrencykit::Task<bool> requestAccess(analytics::AnalyticsInteractionSource source);
    core::CameraAuthorization refreshAuthorization();

    // Called after every start attempt, whether or not the camera came on.
    std::function<void()> onCameraStarted;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> follow(std::weak_ptr<CameraViewModel> weak,
                                             concurrencykit::AsyncStream<core::CameraState> updates);
    static concurrencykit::Task<void> turnOn(std::weak_ptr<CameraViewModel> weak, std::shared_ptr<core::CameraControlling> camera);
    static concurrencykit::Task<void> turnOff(std::weak_ptr<CameraViewModel> weak, std::shared_ptr<core::CameraControlling> camera);
    void storeAuthorization(core::CameraAuthorization authorization);
    void reportPermission(analytics::AnalyticsInteractionSource context, bool granted);

    std::shared_ptr<core::CameraControlling> camera_;
    std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics_;
    core::CameraState state_ = core::CameraState::inactive;
    core::CameraAuthorization authorization_;
    bool accessAlertPresented_ = false;
    concurrencykit::TaskHandle<void> observation_;
    concurrencykit::ChangeObservers observers_;
};

class CameraDevicesViewModel : public std::enable_shared_from_this<CameraDevicesViewModel> {
    struct Private {};

public:
    static std::shared_ptr<CameraDevicesViewModel> make(std::shared_ptr<core::CameraControlling> camera);
    CameraDevicesViewModel(Private, std::shared_ptr<core::CameraControlling> camera);
    ~CameraDevicesViewModel();

    // Follows the device list on the main executor, once for the model's life.
    void startObserving();
    const std::vector<camera::CameraDevice>& devices() const noexcept { return devices_; }
    const std::optional<std::string>& selectedID() const noexcept { return selectedID_; }
    // The selected device's name; "—" when nothing is selected or it is gone.
    std::string selectedDeviceName() const;
    // Shows the choice at once and tells the service in a main-thread task.
    void select(std::string id);

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> follow(std::weak_ptr<CameraDevicesViewModel> weak,
                                             concurrencykit::AsyncStream<std::vector<camera::CameraDevice>> updates);

    std::shared_ptr<core::CameraControlling> camera_;
    std::vector<camera::CameraDevice> devices_;
    std::optional<std::string> selectedID_;
    concurrencykit::TaskHandle<void> observation_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
