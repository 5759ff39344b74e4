#pragma once

// Tells the renderer whether the character's activity animations are on (the
// remote flag "character-activity-animations", followed as it changes) and
// runs the activity detector's polling while the renderer asks for activity
// contexts, each snapshot wrapped in an `activityContext` command. Main
// thread only; its tasks run on the given executor and hold their owners
// weakly.

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Lumora/ActivityDetector.h"
#include "RemoteConfig/Store.h"
#include "RenderingProtocol/RenderingCommand.h"

namespace lumora::app {

class NativeHostActivityController : public std::enable_shared_from_this<NativeHostActivityController> {
public:
    using Send = std::function<void(renderingprotocol::RenderingCommand)>;

    // The detector's polling sleeps on `clock`.
    NativeHostActivityController(Send send, std::shared_ptr<platform::UserActivityProbe> probe,
                                 std::shared_ptr<concurrencykit::Executor> main, std::shared_ptr<concurrencykit::Clock> clock);
    ~NativeHostActivityController();

    // Created on first use.
    const std::shared_ptr<ActivityDetector>& detector();
    // Sends the flag's current value and then each change of it.
    void start(const remoteconfig::Store& store);
    void setDetectionEnabled(bool enabled);
    // Cancels and clears the flag observation (at quit).
    void stopFlagObservation();

    const std::optional<concurrencykit::TaskHandle<void>>& flagObservation() const noexcept { return flagObservation_; }

private:
    Send send_;
    std::shared_ptr<platform::UserActivityProbe> probe_;
    std::shared_ptr<concurrencykit::Executor> main_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::shared_ptr<ActivityDetector> detector_;
    std::optional<concurrencykit::TaskHandle<void>> flagObservation_;
};

}  // namespace lumora::app
