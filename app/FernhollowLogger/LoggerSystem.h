#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/LogLevel.h"
#include "FernhollowLogger/LogProvider.h"

namespace lumora::fernhollowlogger {

using LogProviders = std::vector<std::shared_ptr<LogProvider>>;

// The process-wide logging hub: the maximum level, the ordered providers and
// the serial queue that delivers to them.
//
// The current hub is an atomic pointer. A hub replaced by `bootstrap` is kept
// alive for the rest of the process, so a logger that loaded the old pointer
// just before the swap can still finish its call without a reference count or
// a lock on the logging path. Bootstrapping happens once per process, so at
// most a few hubs are ever retired.
class LoggerSystem {
public:
    // Installs a new hub with `providers` (null entries are skipped), the
    // maximum level `warning` and a new delivery queue. Messages already queued
    // on the previous hub still reach the providers they were logged to.
    static void bootstrap(LogProviders providers);

    // The maximum level of the current hub: messages with a larger number are dropped.
    static void setMaxLogLevel(LogLevel level) noexcept;
    static LogLevel maxLogLevel() noexcept;

    // Blocks until every message logged before the call has reached its
    // providers, on the current hub and on the hubs it replaced. For quitting
    // and for tests; a provider that calls it does not wait for its own queue.
    static void flush();

    // The providers of the hub in use until `bootstrap`: one OSLogProvider
    // with the subsystem "com.fernhollow".
    static LogProviders defaultProviders();

    LoggerSystem(const LoggerSystem&) = delete;
    LoggerSystem& operator=(const LoggerSystem&) = delete;

private:
    friend class Logger;

    LoggerSystem(LogProviders providers, LoggerSystem* previous);

    // The current hub; the default one is created on first use.
    static LoggerSystem& shared() {
        LoggerSystem* hub = current_.load(std::memory_order_acquire);
        return hub ? *hub : makeDefault();
    }
    static LoggerSystem& makeDefault();

    bool passes(LogLevel level) const noexcept {
        return level != LogLevel::off && level <= maxLogLevel_.load(std::memory_order_relaxed);
    }
    void deliver(LogLevel level, const std::string& category, std::string message);
    void waitForQueue();

    std::atomic<LogLevel> maxLogLevel_{LogLevel::warning};
    // Shared with every queued delivery: the list never changes after construction.
    const std::shared_ptr<const LogProviders> providers_;
    const std::shared_ptr<concurrencykit::SerialExecutor> workQueue_;
    LoggerSystem* const previous_;  // the hub this one replaced, kept alive

    static inline std::atomic<LoggerSystem*> current_{nullptr};
};

}  // namespace lumora::fernhollowlogger
