/*
 * Derives one effective state from the state the system reports and the number of background
 * extensions held. Whatever changes either input then calls recompute, which publishes just the
 * real transitions, first to the observers and then to the event streams. Extensions end through a
 * token whose release is queued on the main executor, so the count does not drop at the moment the
 * token goes.
 */
#include "Core/App/AppLifecycleMonitor.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("app-lifecycle");
    return logger;
}

}  // namespace

std::string_view toString(AppState state) noexcept {
    return state == AppState::foreground ? "foreground" : "background";
}

std::shared_ptr<AppLifecycleMonitor> AppLifecycleMonitor::make() {
    return std::make_shared<AppLifecycleMonitor>(Private{});
}

// Private is reachable only inside the class, so outside code has to go through make; the shared
// ownership it sets up is what weak_from_this depends on.
AppLifecycleMonitor::AppLifecycleMonitor(Private) : events_(concurrencykit::Multicast<AppState>::make()) {}

AppLifecycleMonitor::~AppLifecycleMonitor() {
    if (subscriptionTask_.valid()) subscriptionTask_.cancel();
    // Ends the streams, which readers may still hold after the monitor is gone.
    events_->finish();
}

void AppLifecycleMonitor::start() {
    if (subscriptionTask_.valid()) return;
    // state_ begins as background, so the first recompute after this is a real change and gets
    // published.
    systemState_ = AppState::foreground;
    recompute();
}

void AppLifecycleMonitor::stop() {
    if (!subscriptionTask_.valid()) return;
    subscriptionTask_.cancel();
    subscriptionTask_ = {};
}

void AppLifecycleMonitor::systemStateChanged(AppState state) {
    systemState_ = state;
    recompute();
}

void AppLifecycleMonitor::recompute() {
    // Background needs both conditions: with the system in the background, one extension gives
    // foreground, and releasing it gives background.
    const AppState effective =
        systemState_ == AppState::background && extendedServices_ == 0 ? AppState::background : AppState::foreground;
    log().info([&] {
        return "[lifecycle] recompute systemState=" + std::string(toString(systemState_)) +
               " extendedServices=" + std::to_string(extendedServices_) + " -> " + std::string(toString(effective)) +
               " (current=" + std::string(toString(state_)) + ")";
    });
    if (effective == state_) return;
    // Stored before anyone is told, so an observer that reads state() sees the new value.
    state_ = effective;
    observers_.notify();
    events_->yield(effective);
}

concurrencykit::Token AppLifecycleMonitor::requestBackgroundExtension(std::string reason) {
    ++extendedServices_;
    recompute();
    log().info([&] { return "[lifecycle] +token(" + reason + ") -> extendedServices=" + std::to_string(extendedServices_); });
    // Holds the monitor weakly, so an outstanding token does not keep it alive.
    return concurrencykit::Token([weak = weak_from_this(), reason = std::move(reason)] {
        concurrencykit::mainExecutor()->enqueue([weak, reason] {
            if (auto self = weak.lock()) self->endExtension(reason);
        });
    });
}

void AppLifecycleMonitor::endExtension(const std::string& reason) {
    // The count is unsigned; decrementing zero would wrap to a huge value and hold the foreground.
    if (extendedServices_ == 0) return;
    --extendedServices_;
    recompute();
    log().info([&] { return "[lifecycle] -token(" + reason + ") -> extendedServices=" + std::to_string(extendedServices_); });
}

}  // namespace lumora::core
