#pragma once

// Keeps the conversation from running while the machine sleeps or the
// session is locked: it collects the reasons ("sleep", "lock") from the
// power events, asks the coordinator to suspend the session when the first
// arrives, and to resume it `resumeDelay` after the last has gone. The
// suspending itself is the coordinator's. Main thread only; the events come
// on any thread and are handed to the main executor.

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::platform {
class PowerEvents;
}

namespace lumora::windowmanagement {

class PowerEventSurface final : public AppSurface, public std::enable_shared_from_this<PowerEventSurface> {
public:
    // The composition root's delay.
    static constexpr std::chrono::milliseconds kResumeDelay{2500};

    // Without events (none on this machine) the surface never suspends.
    PowerEventSurface(std::shared_ptr<platform::PowerEvents> events, concurrencykit::Clock::Duration resumeDelay);
    ~PowerEventSurface() override;

    // Registers the four observers: will sleep, did wake, locked, unlocked.
    void start() override;
    // Cancels a waiting resume, removes the observers and forgets the reasons;
    // a suspended session stays suspended.
    void stop() override;

    void addSuspendReason(const std::string& reason);
    void clearSuspendReason(const std::string& reason);

    const std::set<std::string>& suspendReasons() const noexcept { return suspendReasons_; }
    bool isResumePending() const { return pendingResumeTask_ && !pendingResumeTask_->isDone(); }
    std::size_t observerCount() const noexcept { return observerCancellations_.size(); }

private:
    void observe(int event, const char* reason, bool adds);
    std::string describeReasons() const;

    std::shared_ptr<platform::PowerEvents> events_;
    concurrencykit::Clock::Duration resumeDelay_;
    std::optional<concurrencykit::TaskHandle<void>> pendingResumeTask_;
    std::set<std::string> suspendReasons_;
    std::vector<std::shared_ptr<void>> observerCancellations_;
    fernhollowlogger::Logger log_{"PowerEvents"};
};

}  // namespace lumora::windowmanagement
