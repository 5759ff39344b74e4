#pragma once

// What the settings sidebar's footer offers: the outward actions its three
// remote switches allow, and the debug row's "copied" badge with its timer.
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Settings/DiscordCommunityConfiguration.h"

namespace lumora::settings {

enum class SidebarFooterAction { share, rate, community, contactSupport };

struct SidebarFooterContent {
    // The action bar's items in order; empty: the single contact-support row instead.
    std::vector<SidebarFooterAction> bar;
    // The community link, https with a host only.
    std::optional<std::string> communityURL;

    bool operator==(const SidebarFooterContent&) const = default;
};

// Share and rate follow their flags, community its validated link; contact
// support is always there. With none of the three the bar collapses.
SidebarFooterContent sidebarFooterContent(bool shareEnabled, bool reviewEnabled,
                                          const std::optional<core::DiscordCommunityConfiguration>& community);

// The debug row's badge: each copy adds one and (re)starts a 2 s wait on the
// clock, after which the count goes back to 0 and the badge goes.
class CopyBadge : public std::enable_shared_from_this<CopyBadge> {
    struct Private {};

public:
    static constexpr std::chrono::seconds shownFor{2};

    // None: the creating task's clock (the system's outside a task).
    static std::shared_ptr<CopyBadge> make(std::shared_ptr<concurrencykit::Clock> clock = {});
    CopyBadge(Private, std::shared_ptr<concurrencykit::Clock> clock);
    ~CopyBadge();

    int copyTrigger() const noexcept { return copyTrigger_; }
    bool isShown() const noexcept { return copyTrigger_ >= 1; }
    // A copy was made: shows the badge and restarts the wait.
    void copied();
    // The row left the screen: the running wait is dropped.
    void cancel();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> hideLater(std::weak_ptr<CopyBadge> weak);

    std::shared_ptr<concurrencykit::Clock> clock_;
    int copyTrigger_ = 0;
    std::optional<concurrencykit::TaskHandle<void>> timer_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::settings
