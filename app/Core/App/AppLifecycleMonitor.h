#pragma once

// Whether the application counts as in the foreground: the state the system
// reports, kept in the foreground while anyone holds a background extension.
// Observable on the main thread, and as a stream of changes that any number
// of readers follow, each with its own unbounded buffer. Nothing on this
// desktop reports a background state yet, so after `start()` the application
// stays in the foreground.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Token.h"

namespace lumora::core {

enum class AppState { foreground, background };

std::string_view toString(AppState state) noexcept;

class AppLifecycleMonitor : public std::enable_shared_from_this<AppLifecycleMonitor> {
    struct Private {};

public:
    static std::shared_ptr<AppLifecycleMonitor> make();
    explicit AppLifecycleMonitor(Private);
    ~AppLifecycleMonitor();
    AppLifecycleMonitor(const AppLifecycleMonitor&) = delete;
    AppLifecycleMonitor& operator=(const AppLifecycleMonitor&) = delete;

    AppState state() const noexcept { return state_; }
    // Every later change of `state`, from the moment this returns.
    concurrencykit::AsyncStream<AppState> events() { return events_->subscribe(); }

    void start();
    void stop();
    // The state the system reports. Nothing on this desktop reports one yet,
    // so only tests tell it; a held extension still keeps the foreground.
    void systemStateChanged(AppState state);

    // Keeps the application counted as foreground until the token goes. The
    // token may be dropped on any thread; its release runs on the main thread
    // and does nothing once the monitor is gone.
    concurrencykit::Token requestBackgroundExtension(std::string reason);

    std::size_t extendedServices() const noexcept { return extendedServices_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void recompute();
    void endExtension(const std::string& reason);

    AppState state_ = AppState::background;
    AppState systemState_ = AppState::foreground;
    std::size_t extendedServices_ = 0;
    std::shared_ptr<concurrencykit::Multicast<AppState>> events_;
    concurrencykit::TaskHandle<void> subscriptionTask_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
