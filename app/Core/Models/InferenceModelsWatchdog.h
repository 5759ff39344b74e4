#pragma once

// Notices, while somebody waits for the model bundle, that its download has
// made no progress for 30 seconds and tells whether the machine is offline or
// the transfer stalled; warns once when a waiting period passes two minutes.
// A loop checks every 5 seconds exactly while at least one wait is registered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Watch.h"
#include "Core/Models/InferenceModels.h"
#include "Core/Models/InferenceModelsTelemetry.h"
#include "NetworkPath/NetworkPath.h"

namespace lumora::core {

class InferenceModelsWatchdog : public std::enable_shared_from_this<InferenceModelsWatchdog> {
    struct Token {};

public:
    static constexpr std::chrono::seconds kTickInterval{5};
    static constexpr std::chrono::seconds kStallTime{30};
    static constexpr std::chrono::seconds kStillWaitingTime{120};

    using OnWait = std::function<concurrencykit::Task<void>(InferenceModelsState::WaitReason)>;
    using PathMonitorFactory = std::function<std::shared_ptr<platform::NetworkPathMonitor>()>;

    struct Options {
        std::shared_ptr<concurrencykit::Watch<InferenceModelsState>> states;
        InferenceModelsTelemetry telemetry;
        // Made when the loop starts, dropped when it ends; none: always offline.
        PathMonitorFactory makePathMonitor;
        std::shared_ptr<concurrencykit::Clock> clock;        // the system clock when null
        std::shared_ptr<concurrencykit::Executor> executor;  // runs the loop; the global one when null
    };

    static std::shared_ptr<InferenceModelsWatchdog> make(Options options);
    InferenceModelsWatchdog(Token, Options options);
    ~InferenceModelsWatchdog();

    // Registers one wait; the first starts the loop, which awaits `onWait`
    // with each reason it finds.
    void begin(OnWait onWait);
    // Ends one wait; the last stops the loop.
    void end();
    // Bytes arrived, a file was verified, downloads started or a retry was asked.
    void noteProgress();

    // One check, as the loop runs it every tick.
    std::optional<InferenceModelsState::WaitReason> tick();

private:
    static concurrencykit::Task<void> loop(std::weak_ptr<InferenceModelsWatchdog> weak, OnWait onWait);

    struct State {
        std::int64_t waiters = 0;
        concurrencykit::TaskHandle<void> loop;
        std::shared_ptr<platform::NetworkPathMonitor> monitor;
        concurrencykit::Clock::Instant lastProgress;
        std::optional<concurrencykit::Clock::Instant> waitingSince;
        bool hasReportedStillWaiting = false;
    };

    const Options options_;
    std::mutex mutex_;
    State state_;
};

}  // namespace lumora::core
