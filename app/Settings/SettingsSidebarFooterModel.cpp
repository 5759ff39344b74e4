/*
 * Picks the footer bar's actions from two flags and a validated link, and runs the copy badge as a
 * counter with one hide task behind it. Each copy cancels the earlier task before it starts its
 * own, and the task reaches the badge through a weak pointer, so a pending wait doesn't keep the
 * badge alive.
 */
#include "Settings/SettingsSidebarFooterModel.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::settings {

namespace ck = concurrencykit;

SidebarFooterContent sidebarFooterContent(bool shareEnabled, bool reviewEnabled,
                                          const std::optional<core::DiscordCommunityConfiguration>& community) {
    SidebarFooterContent content;
    if (community) content.communityURL = community->validatedHTTPSURL();
    // Leaves before contact support is added, so the bar stays empty instead of holding that one
    // item. With share alone on, it becomes share, contactSupport.
    if (!shareEnabled && !reviewEnabled && !content.communityURL) return content;
    if (shareEnabled) content.bar.push_back(SidebarFooterAction::share);
    if (reviewEnabled) content.bar.push_back(SidebarFooterAction::rate);
    if (content.communityURL) content.bar.push_back(SidebarFooterAction::community);
    content.bar.push_back(SidebarFooterAction::contactSupport);
    return content;
}

std::shared_ptr<CopyBadge> CopyBadge::make(std::shared_ptr<ck::Clock> clock) {
    return std::make_shared<CopyBadge>(Private{}, clock ? std::move(clock) : ck::currentClock());
}

CopyBadge::CopyBadge(Private, std::shared_ptr<ck::Clock> clock) : clock_(std::move(clock)) {}

CopyBadge::~CopyBadge() { cancel(); }

void CopyBadge::copied() {
    cancel();
    ++copyTrigger_;
    observers_.notify();
    timer_ = ck::spawn(ck::mainExecutor(), hideLater(weak_from_this()),
                       {.name = "CopyBadge.hide", .priority = std::nullopt, .clock = clock_});
}

void CopyBadge::cancel() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

ck::Task<void> CopyBadge::hideLater(std::weak_ptr<CopyBadge> weak) {
    try {
        co_await ck::sleepFor(shownFor);
    } catch (const ck::CancellationError&) {
        co_return;
    }
    // A cancel can land after the sleep has finished but before this resumes; going on would let
    // an old task zero a newer copy's count.
    if (ck::isCancelled()) co_return;
    if (auto self = weak.lock(); self && self->copyTrigger_ != 0) {
        self->copyTrigger_ = 0;
        self->observers_.notify();
    }
}

}  // namespace lumora::settings
