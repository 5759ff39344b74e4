#include "FernhollowLogger/LoggerSystem.h"

#include <algorithm>
#include <future>
#include <mutex>

#include "FernhollowLogger/OSLogProvider.h"

namespace lumora::fernhollowlogger {

namespace {

LogProviders withoutNulls(LogProviders providers) {
    std::erase(providers, nullptr);
    return providers;
}

}  // namespace

LoggerSystem::LoggerSystem(LogProviders providers, LoggerSystem* previous)
    : providers_(std::make_shared<const LogProviders>(withoutNulls(std::move(providers)))),
      workQueue_(concurrencykit::SerialExecutor::make("com.fernhollow.logger.providers.dispatch",
                                                      concurrencykit::globalExecutor())),
      previous_(previous) {}

LogProviders LoggerSystem::defaultProviders() {
    return {std::make_shared<OSLogProvider>("com.fernhollow")};
}

LoggerSystem& LoggerSystem::makeDefault() {
    // Hubs are never destroyed: messages may still be logged while static objects go away.
    static LoggerSystem* const created = [] {
        auto* hub = new LoggerSystem(defaultProviders(), nullptr);
        LoggerSystem* expected = nullptr;
        // Always succeeds: bootstrap creates the default hub before it installs its own.
        current_.compare_exchange_strong(expected, hub, std::memory_order_acq_rel);
        return hub;
    }();
    (void)created;
    return *current_.load(std::memory_order_acquire);
}

void LoggerSystem::bootstrap(LogProviders providers) {
    makeDefault();
    static std::mutex bootstrapping;  // keeps the chain of retired hubs intact
    std::lock_guard lock(bootstrapping);
    LoggerSystem* previous = current_.load(std::memory_order_acquire);
    current_.store(new LoggerSystem(std::move(providers), previous), std::memory_order_release);
}

void LoggerSystem::setMaxLogLevel(LogLevel level) noexcept {
    shared().maxLogLevel_.exchange(level, std::memory_order_release);
}

LogLevel LoggerSystem::maxLogLevel() noexcept { return shared().maxLogLevel_.load(std::memory_order_relaxed); }

void LoggerSystem::deliver(LogLevel level, const std::string& category, std::string message) {
    workQueue_->enqueue([providers = providers_, level, category, message = std::move(message)] {
        for (const auto& provider : *providers) {
            try {
                provider->log(level, category, message);
            } catch (...) {
                // One provider's failure must not keep the message from the others.
            }
        }
    });
}

void LoggerSystem::flush() {
    for (LoggerSystem* hub = &shared(); hub; hub = hub->previous_) hub->waitForQueue();
}

void LoggerSystem::waitForQueue() {
    if (workQueue_->isCurrent()) return;  // a provider would wait for itself
    // Owned by the job: the waiter may return before set_value has finished.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> delivered = done->get_future();
    workQueue_->enqueue([done] { done->set_value(); });
    delivered.wait();
}

}  // namespace lumora::fernhollowlogger
