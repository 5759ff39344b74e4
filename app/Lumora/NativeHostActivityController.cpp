/*
 * Two tasks on the main executor feed the same send function: one turns a remote flag into
 * animation commands, the other drives the activity detector. start() replaces the flag task, and
 * setDetectionEnabled() starts or cancels the polling one, whose handle is kept in the detector
 * rather than here. The detector's callback and the flag task lock a weak pointer before sending,
 * so they do not prolong the controller's life.
 */
#include "Lumora/NativeHostActivityController.h"

#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/FeatureConfigUpdates.h"

namespace lumora::app {

namespace ck = concurrencykit;
namespace cmd = renderingprotocol::renderingcommand;

NativeHostActivityController::NativeHostActivityController(Send send, std::shared_ptr<platform::UserActivityProbe> probe,
                                                           std::shared_ptr<ck::Executor> main, std::shared_ptr<ck::Clock> clock)
    : send_(std::move(send)), probe_(std::move(probe)), main_(std::move(main)), clock_(std::move(clock)) {}

NativeHostActivityController::~NativeHostActivityController() {
    if (flagObservation_) flagObservation_->cancel();
    if (detector_) detector_->stop();
}

const std::shared_ptr<ActivityDetector>& NativeHostActivityController::detector() {
    if (!detector_) {
        detector_ = std::make_shared<ActivityDetector>(
            probe_, [weak = weak_from_this()](const renderingprotocol::ActivityContext& context) {
                if (auto self = weak.lock()) self->send_(cmd::ActivityContext{context});
            });
    }
    return detector_;
}

void NativeHostActivityController::start(const remoteconfig::Store& store) {
    namespace keys = remoteconfig::RemoteConfig;
    send_(cmd::SetActivityAnimationsEnabled{store.value(keys::characterActivityAnimations).enabled});
    // The weak pointer and the updates come in as parameters because a coroutine keeps its
    // parameters in its own frame; captures would die with this local lambda while the task is
    // suspended.
    auto observe = [](std::weak_ptr<NativeHostActivityController> weak,
                      remoteconfig::FeatureConfigUpdates<remoteconfig::EmptyValue> updates) -> ck::Task<void> {
        while (auto value = co_await updates.next()) {
            if (ck::isCancelled()) co_return;
            if (auto self = weak.lock()) self->send_(cmd::SetActivityAnimationsEnabled{value->enabled});
        }
    };
    // A repeated start would otherwise leave two observers sending the same change.
    if (flagObservation_) flagObservation_->cancel();
    flagObservation_ = ck::spawn(main_, observe(weak_from_this(), store.updates(keys::characterActivityAnimations)),
                                 ck::SpawnOptions{.name = "activity.flag"});
}

void NativeHostActivityController::stopFlagObservation() {
    if (flagObservation_) flagObservation_->cancel();
    flagObservation_.reset();
}

void NativeHostActivityController::setDetectionEnabled(bool enabled) {
    const auto& activity = detector();
    if (!enabled) {
        if (activity->polling) activity->polling->cancel();
        activity->polling.reset();
        return;
    }
    // The host calls this again as renderer events arrive, so a repeated request keeps the running
    // loop; the reset above is what lets a later enable get past this test.
    if (activity->polling) return;
    activity->startObserving();
    activity->polling = ck::spawn(main_, ActivityDetector::pollingLoop(activity),
                                  ck::SpawnOptions{.name = "activity.polling", .clock = clock_});
}

}  // namespace lumora::app
