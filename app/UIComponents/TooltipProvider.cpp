/*
 * Drives the single tooltip panel through four phases: hidden, presenting while the delay runs,
 * shown, and dismissing while it fades out. show() and dismiss() move between them, and at most
 * one task, the delay or the fade-out, is kept in task_. Each task calls back through a weak
 * pointer and carries a number that tells whether it is still wanted. Ending a tooltip releases
 * the click monitors, detaches the panel and clears current_.
 */
#include "UIComponents/TooltipProvider.h"

#include <utility>

namespace lumora::uicomponents {

using concurrencykit::Clock;

namespace tooltipprovider {

concurrencykit::Task<void> afterDelay(Clock::Duration delay, std::function<void()> then) {
    co_await concurrencykit::sleepFor(delay);
    // A task cancelled by stopTask() must not run its callback.
    if (concurrencykit::isCancelled()) co_return;
    then();
}

}  // namespace tooltipprovider

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required,
// because weak_from_this() gives the tasks and click handlers their pointer.
std::shared_ptr<SingleTooltipProvider> SingleTooltipProvider::make(std::shared_ptr<TooltipPanelHost> panel,
                                                                   Options options) {
    return std::shared_ptr<SingleTooltipProvider>(new SingleTooltipProvider(std::move(panel), std::move(options)));
}

SingleTooltipProvider::SingleTooltipProvider(std::shared_ptr<TooltipPanelHost> panel, Options options)
    : panel_(std::move(panel)),
      executor_(options.executor ? std::move(options.executor) : concurrencykit::mainExecutor()),
      clock_(options.clock ? std::move(options.clock) : Clock::system()) {}

TooltipID SingleTooltipProvider::show(std::weak_ptr<TooltipAnchor> anchor, std::string text, PanelEdge edge,
                                      EdgeAlignment alignment, Point spacing, Clock::Duration delay) {
    // Ids count up from 1, so the 0 of a default element matches no request.
    TooltipElement element{++lastID_, std::move(anchor), std::move(text), edge, alignment, spacing, delay};
    // Read now, as the element is moved away below.
    const TooltipID id = element.id;
    switch (phase_) {
        case Phase::hidden:
            attach(element);
            schedule(std::move(element));
            break;
        case Phase::presenting:
            // A newer request restarts the wait: with delays of 400 ms, requests at 0 and 300 ms
            // lead to one tooltip at 700 ms.
            stopTask();
            attach(element);
            schedule(std::move(element));
            break;
        case Phase::shown:
            showAtOnce(std::move(element));
            break;
        case Phase::dismissing:
            // The fade-out must not finish under the new tooltip and detach its panel.
            stopTask();
            showAtOnce(std::move(element));
            break;
    }
    return id;
}

void SingleTooltipProvider::hide(TooltipID id) {
    if (current_ && current_->id == id) dismiss();
}

void SingleTooltipProvider::attach(const TooltipElement& element) {
    if (!panel_->attach(element)) return;
    // The handler holds the provider weakly and the executor by value, so a click job that runs
    // after the provider is gone does nothing.
    std::weak_ptr<SingleTooltipProvider> weak = weak_from_this();
    auto executor = executor_;
    // The handlers never act themselves: a main-thread job dismisses.
    auto tokens = panel_->monitorClicks([weak, executor] {
        executor->enqueue([weak] {
            if (auto self = weak.lock()) self->dismiss();
        });
    });
    localMouseToken_ = std::move(tokens[0]);
    globalMouseToken_ = std::move(tokens[1]);
}

void SingleTooltipProvider::schedule(TooltipElement element) {
    const TooltipID id = element.id;
    // Stored before the task is made, which reads its delay from current_.
    current_ = std::move(element);
    phase_ = Phase::presenting;
    std::weak_ptr<SingleTooltipProvider> weak = weak_from_this();
    concurrencykit::SpawnOptions options;
    options.name = "tooltip-delay";
    options.clock = clock_;
    task_ = concurrencykit::spawn(executor_, tooltipprovider::afterDelay(current_->delay, [weak, id] {
                                      if (auto self = weak.lock()) self->present(id);
                                  }),
                                  std::move(options));
}

void SingleTooltipProvider::showAtOnce(TooltipElement element) {
    // With a tooltip already shown, a request whose anchor is not placed leaves that one up, and
    // the id returned for it hides nothing.
    if (!panel_->anchorPlaced(element)) {
        // A fade-out whose task was just given up would otherwise never end:
        // the panel would stay attached, invisible, with its monitors.
        if (phase_ == Phase::dismissing) {
            tearDown();
            current_.reset();
            phase_ = Phase::hidden;
        }
        return;
    }
    attach(element);
    panel_->setContent(element);
    // No fade here: the new text replaces the old at full opacity, also when a fade-out was under
    // way.
    panel_->setAlpha(1, Clock::Duration::zero());
    current_ = std::move(element);
    phase_ = Phase::shown;
}

void SingleTooltipProvider::present(TooltipID id) {
    // A wait overtaken by a newer request or a dismissal does nothing.
    if (phase_ != Phase::presenting || !current_ || current_->id != id) return;
    task_.reset();
    // The view may have gone or left its window during the delay.
    if (!panel_->anchorPlaced(*current_)) {
        tearDown();
        current_.reset();
        phase_ = Phase::hidden;
        return;
    }
    panel_->setContent(*current_);
    if (!panel_->isPanelVisible()) {
        // Made transparent before it is ordered in, so the fade starts from nothing instead of
        // flashing at the last opacity.
        panel_->setAlpha(0, Clock::Duration::zero());
        panel_->orderFront();
    }
    panel_->setAlpha(1, kTooltipFade);
    phase_ = Phase::shown;
}

void SingleTooltipProvider::dismiss() {
    switch (phase_) {
        case Phase::presenting:
            stopTask();
            tearDown();
            current_.reset();
            phase_ = Phase::hidden;
            break;
        // A second dismissal does not restart the fade.
        case Phase::dismissing:
        case Phase::hidden:
            break;
        case Phase::shown: {
            panel_->setAlpha(0, kTooltipFade);
            // Numbers this fade-out. If fade 1 is interrupted by a new tooltip and that one is
            // dismissed as 2, a late callback of 1 fails the check in finishDismissal().
            const std::uint64_t dismissal = ++dismissals_;
            std::weak_ptr<SingleTooltipProvider> weak = weak_from_this();
            concurrencykit::SpawnOptions options;
            options.name = "tooltip-fade-out";
            options.clock = clock_;
            task_ = concurrencykit::spawn(executor_, tooltipprovider::afterDelay(kTooltipFade, [weak, dismissal] {
                                              if (auto self = weak.lock()) self->finishDismissal(dismissal);
                                          }),
                                          std::move(options));
            phase_ = Phase::dismissing;
            break;
        }
    }
}

void SingleTooltipProvider::finishDismissal(std::uint64_t dismissal) {
    if (phase_ != Phase::dismissing || dismissal != dismissals_) return;
    task_.reset();
    tearDown();
    current_.reset();
    phase_ = Phase::hidden;
}

void SingleTooltipProvider::tearDown() {
    localMouseToken_.release();
    globalMouseToken_.release();
    panel_->detach();
}

void SingleTooltipProvider::stopTask() {
    if (task_) task_->cancel();
    task_.reset();
}

void TooltipModifierViewModel::pointerEntered(std::string text, PanelEdge edge, EdgeAlignment alignment, Point spacing,
                                              concurrencykit::Clock::Duration delay) {
    // Without a view there is nothing to attach to; an earlier requestId stays as it was.
    if (anchor.expired()) return;
    requestId = tooltip.show(anchor, std::move(text), edge, alignment, spacing, delay);
}

void TooltipModifierViewModel::hide() {
    if (!requestId) return;
    const auto& current = tooltip.provider->currentTooltip();
    // Another view may have taken over the panel since, and its tooltip has to stay.
    if (current && current->id == *requestId) tooltip.provider->dismiss();
    requestId.reset();
}

}  // namespace lumora::uicomponents
