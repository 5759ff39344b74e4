/*
 * Two main-thread view models put a camera service before the UI: one holds the capture state and
 * the authorization, the other the device list and the selection. In each, startObserving() spawns
 * a task that reads a stream from the service, stores what differs and notifies the observers.
 * User actions travel the other way in tasks of their own that own the service but not the model,
 * except requestAccess(), which its caller awaits. The capture stream doesn't carry the
 * authorization, so that is read again after each action that may change it.
 */
#include "MainSession/CameraViewModels.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::ui {

namespace ck = concurrencykit;
using core::CameraAuthorization;

namespace camera_view_models {

constexpr const char* kPermission = "camera";

// Keeps the service alive until its selection has run.
ck::Task<void> selectOn(std::shared_ptr<core::CameraControlling> camera, std::string id) {
    co_await camera->selectDevice(std::move(id));
}

}  // namespace camera_view_models

// Goes through make_shared because weak_from_this() and shared_from_this() below work only on an
// object owned by a shared_ptr.
std::shared_ptr<CameraViewModel> CameraViewModel::make(std::shared_ptr<core::CameraControlling> camera,
                                                       std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics) {
    return std::make_shared<CameraViewModel>(Private{}, std::move(camera), std::move(permissionAnalytics));
}

CameraViewModel::CameraViewModel(Private, std::shared_ptr<core::CameraControlling> camera,
                                 std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics)
    : camera_(std::move(camera)),
      permissionAnalytics_(std::move(permissionAnalytics)),
      authorization_(camera_ ? camera_->authorization() : CameraAuthorization::notDetermined) {}

// The task may be waiting for an update that is long in coming; cancelling ends that wait instead
// of leaving the task behind.
CameraViewModel::~CameraViewModel() { observation_.cancel(); }

// Separate from the constructor, where weak_from_this() would still be empty and the task would
// end at its first update. Repeated calls keep the running task.
void CameraViewModel::startObserving() {
    if (observation_.valid() || !camera_) return;
    observation_ = ck::spawn(ck::mainExecutor(), follow(weak_from_this(), camera_->stateUpdates()),
                             {.name = "CameraViewModel.observe"});
}

// The model is locked only after an update has arrived and released before the next wait. Holding
// it across the wait would keep it alive, and the destructor that cancels this task would not run.
ck::Task<void> CameraViewModel::follow(std::weak_ptr<CameraViewModel> weak, ck::AsyncStream<core::CameraState> updates) {
    while (auto state = co_await updates.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        if (self->state_ == *state) continue;
        self->state_ = *state;
        self->observers_.notify();
    }
}

// Setting the value it already has notifies nobody, so an observer that writes the value back
// doesn't start a loop.
void CameraViewModel::setAccessAlertPresented(bool presented) {
    if (presented == accessAlertPresented_) return;
    accessAlertPresented_ = presented;
    observers_.notify();
}

void CameraViewModel::storeAuthorization(CameraAuthorization authorization) {
    if (authorization == authorization_) return;
    authorization_ = authorization;
    observers_.notify();
}

// Logs the prompt and its result together, after the answer. Callers compare the authorization
// before and after, so they learn only then that the user was asked.
void CameraViewModel::reportPermission(analytics::AnalyticsInteractionSource context, bool granted) {
    if (!permissionAnalytics_) return;
    permissionAnalytics_->log({core::CameraAnalytics::PermissionPrompt{camera_view_models::kPermission, context}});
    permissionAnalytics_->log({core::CameraAnalytics::PermissionResult{
        camera_view_models::kPermission, granted ? analytics::PermissionResult::granted : analytics::PermissionResult::denied,
        context}});
}

// Returns at once; the outcome arrives later through the observers. The task holds the service
// strongly and the model weakly, so closing the view doesn't cut short a start or a stop.
void CameraViewModel::setEnabled(bool enabled) {
    if (!camera_) return;
    auto work = enabled ? turnOn(weak_from_this(), camera_) : turnOff(weak_from_this(), camera_);
    ck::spawn(ck::mainExecutor(), std::move(work), {.name = enabled ? "CameraViewModel.on" : "CameraViewModel.off"});
}

ck::Task<void> CameraViewModel::turnOn(std::weak_ptr<CameraViewModel> weak, std::shared_ptr<core::CameraControlling> camera) {
    // Read in a scope of its own, so the strong reference is dropped before the wait for the
    // capture to start.
    CameraAuthorization before;
    {
        auto self = weak.lock();
        if (!self) co_return;
        before = self->authorization_;
    }
    co_await camera->startCapture();
    auto self = weak.lock();
    if (!self) co_return;
    self->storeAuthorization(camera->authorization());
    // Reports only a decision made during this start: notDetermined to denied logs a denial, while
    // a camera authorized beforehand logs nothing, and neither does one still undetermined.
    if (before == CameraAuthorization::notDetermined && self->authorization_ != CameraAuthorization::notDetermined) {
        self->reportPermission(analytics::AnalyticsInteractionSource::inCall, self->isAuthorized());
    }
    if (self->onCameraStarted) self->onCameraStarted();
}

ck::Task<void> CameraViewModel::turnOff(std::weak_ptr<CameraViewModel> weak, std::shared_ptr<core::CameraControlling> camera) {
    co_await camera->stopCapture();
    if (auto self = weak.lock()) self->storeAuthorization(camera->authorization());
}

// Keeps itself alive across the wait, unlike turnOn(), because the caller expects an answer and
// the members are used afterwards. Without a camera the answer is false and nothing is logged.
ck::Task<bool> CameraViewModel::requestAccess(analytics::AnalyticsInteractionSource source) {
    if (!camera_) co_return false;
    auto self = shared_from_this();
    auto camera = camera_;
    const CameraAuthorization before = authorization_;
    const bool granted = co_await camera->requestAccess();
    storeAuthorization(camera->authorization());
    // A user who had already decided saw no prompt, so an earlier denial returns false without an
    // event.
    if (before == CameraAuthorization::notDetermined) reportPermission(source, granted);
    co_return granted;
}

// Picks up a change made outside this model, which the capture stream would not bring; observers
// hear of it only if the value differs.
CameraAuthorization CameraViewModel::refreshAuthorization() {
    if (camera_) storeAuthorization(camera_->authorization());
    return authorization_;
}

std::shared_ptr<CameraDevicesViewModel> CameraDevicesViewModel::make(std::shared_ptr<core::CameraControlling> camera) {
    return std::make_shared<CameraDevicesViewModel>(Private{}, std::move(camera));
}

CameraDevicesViewModel::CameraDevicesViewModel(Private, std::shared_ptr<core::CameraControlling> camera)
    : camera_(std::move(camera)) {}

CameraDevicesViewModel::~CameraDevicesViewModel() { observation_.cancel(); }

void CameraDevicesViewModel::startObserving() {
    if (observation_.valid() || !camera_) return;
    observation_ = ck::spawn(ck::mainExecutor(), follow(weak_from_this(), camera_->devices()),
                             {.name = "CameraDevicesViewModel.observe"});
}

ck::Task<void> CameraDevicesViewModel::follow(std::weak_ptr<CameraDevicesViewModel> weak,
                                              ck::AsyncStream<std::vector<camera::CameraDevice>> updates) {
    while (auto devices = co_await updates.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        // Gathers both changes into one notification: a first list of cameras A and B sets the
        // list and selects A, yet the observers run once and see the two together.
        bool changed = false;
        if (self->devices_ != *devices) {
            self->devices_ = std::move(*devices);
            changed = true;
        }
        // The first list preselects its first camera; the service is not told.
        if (!self->selectedID_ && !self->devices_.empty()) {
            self->selectedID_ = self->devices_.front().id;
            changed = true;
        }
        if (changed) self->observers_.notify();
    }
}

// Gives a dash when nothing is selected, and also when the selected camera has left the list,
// since the selection itself is kept.
std::string CameraDevicesViewModel::selectedDeviceName() const {
    if (selectedID_) {
        for (const auto& device : devices_) {
            if (device.id == *selectedID_) return device.name;
        }
    }
    return "\u2014";
}

// The selection is shown before the service has acted on it. The service is told even when the id
// is unchanged: the preselected first camera was never passed on, so picking it explicitly must
// still reach the service.
void CameraDevicesViewModel::select(std::string id) {
    if (selectedID_ != id) {
        // Copied, not moved, because the id is still needed for the task below.
        selectedID_ = id;
        observers_.notify();
    }
    if (!camera_) return;
    ck::spawn(ck::mainExecutor(), camera_view_models::selectOn(camera_, std::move(id)), {.name = "CameraDevicesViewModel.select"});
}

}  // namespace lumora::ui
