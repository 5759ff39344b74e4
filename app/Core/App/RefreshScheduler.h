#pragma once

// Tells a data service when to refresh: a tick when started, when asked for
// an immediate refresh, whenever the application becomes active (once
// started), and periodically while an interval is set. It knows nothing of
// what is refreshed. Usable from any thread; its tasks run on the global
// executor and sleep on the clock given at creation. stop() ends the tick
// streams taken so far; ticks() taken after it follow the next start(). It holds its tasks, they
// hold it weakly: releasing the scheduler ends them and the tick stream.

#include <memory>
#include <mutex>
#include <optional>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::platform {
class ApplicationActivation;
}

namespace lumora::core {

struct RefreshTick {
    bool operator==(const RefreshTick&) const = default;
};

class RefreshScheduling {
public:
    virtual ~RefreshScheduling() = default;
    // Every tick emitted from the moment this returns; none is dropped.
    virtual concurrencykit::AsyncStream<RefreshTick> ticks() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;
    virtual void setInterval(std::optional<concurrencykit::Clock::Duration> interval) = 0;
};

class RefreshScheduler final : public RefreshScheduling, public std::enable_shared_from_this<RefreshScheduler> {
    struct Private {};

public:
    // Without an activation source `start` follows no activation.
    static std::shared_ptr<RefreshScheduler> make(std::shared_ptr<platform::ApplicationActivation> activation,
                                                  std::shared_ptr<concurrencykit::Clock> clock = {});
    RefreshScheduler(Private, std::shared_ptr<platform::ApplicationActivation> activation,
                     std::shared_ptr<concurrencykit::Clock> clock);
    ~RefreshScheduler() override;

    concurrencykit::AsyncStream<RefreshTick> ticks() override;
    void start() override;
    void stop() override;
    void refresh() override;
    void setInterval(std::optional<concurrencykit::Clock::Duration> interval) override;

private:
    struct State {
        std::optional<concurrencykit::Clock::Duration> interval;
        concurrencykit::TaskHandle<void> pollTask;
        concurrencykit::TaskHandle<void> becomeActiveTask;
    };

    void emitTick();
    // Under the lock; gives back the task it replaced, to cancel outside the lock.
    concurrencykit::TaskHandle<void> restartPollingLocked();
    void restartPolling();

    const std::shared_ptr<platform::ApplicationActivation> activation_;
    const std::shared_ptr<concurrencykit::Clock> clock_;
    std::mutex mutex_;
    // Replaced at every stop(): a scheduler started again ticks on a fresh stream.
    std::shared_ptr<concurrencykit::Multicast<RefreshTick>> ticks_;
    State state_;
};

}  // namespace lumora::core
