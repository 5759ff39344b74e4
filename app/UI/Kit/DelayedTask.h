#pragma once

// A task that runs an action once a delay has passed, one per identity value:
// it starts when its view appears, is cancelled when the view leaves, and is
// cancelled and started afresh whenever the identity changes. A cancelled
// wait never runs the action; a failure of the action ends the task quietly.
//
// Main thread (the executor given, `mainExecutor()` by default); the wait
// sleeps on the given clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::ui {

// The delay in whole nanoseconds (truncated). The delay must be finite, not
// negative and shorter than 2^64 ns: anything else is a caller's fault and
// stops the process with a message.
std::uint64_t delayNanoseconds(double seconds);

class DelayedTaskRunner {
public:
    using Action = std::function<concurrencykit::Task<void>()>;
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    DelayedTaskRunner(concurrencykit::TaskPriority priority, double delaySeconds, Action action, Options options = {});
    ~DelayedTaskRunner() { stop(); }
    DelayedTaskRunner(const DelayedTaskRunner&) = delete;
    DelayedTaskRunner& operator=(const DelayedTaskRunner&) = delete;

    // Cancels the running task, if any, and starts a new one.
    void restart();
    void stop();

private:
    static concurrencykit::Task<void> run(std::uint64_t nanoseconds, Action action);

    concurrencykit::TaskPriority priority_;
    std::uint64_t nanoseconds_;
    Action action_;
    Options options_;
    std::optional<concurrencykit::TaskHandle<void>> task_;
};

template <typename ID>
class DelayedTask {
public:
    DelayedTask(ID id, concurrencykit::TaskPriority priority, double delaySeconds, DelayedTaskRunner::Action action,
                DelayedTaskRunner::Options options = {})
        : id_(std::move(id)), runner_(priority, delaySeconds, std::move(action), std::move(options)) {}

    void appear() {
        appeared_ = true;
        runner_.restart();
    }
    void disappear() {
        appeared_ = false;
        runner_.stop();
    }
    void setID(ID id) {
        if (id == id_) return;
        id_ = std::move(id);
        if (appeared_) runner_.restart();
    }
    const ID& id() const noexcept { return id_; }

private:
    ID id_;
    bool appeared_ = false;
    DelayedTaskRunner runner_;
};

}  // namespace lumora::ui
