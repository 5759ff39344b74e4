/*
 * Mirrors the camera service's running state and device list into two view models on the main
 * executor. Each spawns a coroutine that reads one service stream, stores a value that differs
 * from the last and then notifies its observers. The coroutine holds its view model weakly, so
 * following the camera does not keep the view model alive.
 */
#include "UI/Main/CameraViewModels.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::ui {

namespace ck = concurrencykit;

std::shared_ptr<CameraViewModel> CameraViewModel::make(std::shared_ptr<core::CameraService> service,
                                                       std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics) {
    return std::make_shared<CameraViewModel>(Private{}, std::move(service), std::move(permissionAnalytics));
}

CameraViewModel::CameraViewModel(Private, std::shared_ptr<core::CameraService> service,
                                 std::shared_ptr<core::CameraAnalyticsProtocol> permissionAnalytics)
    : service_(std::move(service)), permissionAnalytics_(std::move(permissionAnalytics)) {}

// Without the cancel, the loop could stay suspended in next() until another update arrived, since
// it checks for a dead owner only then.
CameraViewModel::~CameraViewModel() { observation_.cancel(); }

void CameraViewModel::startObserving() {
    // A valid handle means a loop was already spawned, so a repeated call starts no second one;
    // without a service the state stays inactive.
    if (observation_.valid() || !service_) return;
    observation_ = ck::spawn(ck::mainExecutor(), follow(weak_from_this(), service_->stateUpdates()),
                             {.name = "CameraViewModel.observe"});
}

ck::Task<void> CameraViewModel::follow(std::weak_ptr<CameraViewModel> weak, ck::AsyncStream<core::CameraState> updates) {
    while (auto state = co_await updates.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        // A first update of inactive equals the initial state, so it notifies nobody.
        if (self->state_ == *state) continue;
        // Stored before notifying, so an observer that calls state() reads the new value.
        self->state_ = *state;
        self->observers_.notify();
    }
}

std::shared_ptr<CameraDevicesViewModel> CameraDevicesViewModel::make(std::shared_ptr<core::CameraService> service) {
    return std::make_shared<CameraDevicesViewModel>(Private{}, std::move(service));
}

CameraDevicesViewModel::CameraDevicesViewModel(Private, std::shared_ptr<core::CameraService> service)
    : service_(std::move(service)) {}

CameraDevicesViewModel::~CameraDevicesViewModel() { observation_.cancel(); }

void CameraDevicesViewModel::startObserving() {
    if (observation_.valid() || !service_) return;
    observation_ = ck::spawn(ck::mainExecutor(), follow(weak_from_this(), service_->devices()),
                             {.name = "CameraDevicesViewModel.observe"});
}

ck::Task<void> CameraDevicesViewModel::follow(std::weak_ptr<CameraDevicesViewModel> weak,
                                              ck::AsyncStream<std::vector<camera::CameraDevice>> updates) {
    while (auto devices = co_await updates.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        if (self->devices_ == *devices) continue;
        self->devices_ = std::move(*devices);
        self->observers_.notify();
    }
}

}  // namespace lumora::ui
