/*
 * Keeps one panel in step with a boolean binding. A request opens the panel, refreshes it or
 * dismisses it; dismissal gives up the panel and the click monitors at once and leaves a spawned
 * task to close the panel and write false to the binding after the fade. Since a new menu may open
 * while an old one fades, the open panel and the running fades are tracked separately. Callbacks
 * handed to the host and the executor hold the presenter weakly, so none of them keeps it alive.
 */
#include "UI/Kit/SideMenuPresenter.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {
namespace sidemenupresenter {

// Both parameters are taken by value because the coroutine outlives the call that started it.
concurrencykit::Task<void> afterFade(concurrencykit::Clock::Duration fade, std::function<void()> then) {
    co_await concurrencykit::sleepFor(fade);
    then();
}

}  // namespace sidemenupresenter

std::shared_ptr<SideMenuPresenter> SideMenuPresenter::make(std::shared_ptr<SideMenuPanelHost> host,
                                                           uicomponents::Binding<bool> isPresented, Options options) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required all
    // the same: the callbacks below depend on weak_from_this.
    return std::shared_ptr<SideMenuPresenter>(new SideMenuPresenter(std::move(host), std::move(isPresented), std::move(options)));
}

SideMenuPresenter::SideMenuPresenter(std::shared_ptr<SideMenuPanelHost> host, uicomponents::Binding<bool> isPresented,
                                     Options options)
    : host_(std::move(host)),
      isPresented_(std::move(isPresented)),
      executor_(options.executor ? std::move(options.executor) : concurrencykit::mainExecutor()),
      clock_(options.clock ? std::move(options.clock) : concurrencykit::Clock::system()) {
    concurrencykit::assertMainThread();
}

SideMenuPresenter::State SideMenuPresenter::state() const noexcept {
    // An open panel wins over older fades: a menu reopened during a fade reads open although
    // fading_ is still 1.
    if (panel_) return State::open;
    return fading_ > 0 ? State::closing : State::closed;
}

uicomponents::DismissPopoverAction SideMenuPresenter::dismissAction() {
    std::weak_ptr<SideMenuPresenter> weak = weak_from_this();
    return {[weak] {
        if (auto self = weak.lock()) {
            // The binding turns false at once here, without waiting for the fade. If the owner
            // reacts to that write by dismissing, panel_ is already false and the update that
            // follows does nothing.
            if (self->isPresented_.set) self->isPresented_.set(false);
            self->update(false);
        }
    }};
}

// Repeating a value is harmless: true with an open panel only refreshes the rows, false without
// one does nothing. A false that arrives while waiting for the anchor leaves the wait in place,
// and the waiting callback settles it.
void SideMenuPresenter::update(bool isPresented) {
    if (isPresented && panel_) {
        host_->refreshContent(dismissAction());
    } else if (isPresented) {
        present();
    } else if (panel_) {
        dismiss();
    }
}

void SideMenuPresenter::present() {
    if (panel_) return;
    if (!host_->anchorPlaced()) {
        // Further requests during the wait must not register a second callback.
        if (waitingForWindow_) return;
        waitingForWindow_ = true;
        std::weak_ptr<SideMenuPresenter> weak = weak_from_this();
        host_->whenAnchorPlaced([weak] {
            const auto self = weak.lock();
            if (!self) return;
            self->waitingForWindow_ = false;
            // The binding may have changed during the wait, so it is read again and a menu no
            // longer wanted stays closed.
            if (!self->panel_ && self->isPresented_.get && self->isPresented_.get()) self->present();
        });
        return;
    }
    host_->openPanel(dismissAction());
    panel_ = true;
    std::weak_ptr<SideMenuPresenter> weak = weak_from_this();
    onDismiss_ = [weak] {
        if (auto self = weak.lock(); self && self->isPresented_.set) self->isPresented_.set(false);
    };
    installMonitors();
}

void SideMenuPresenter::installMonitors() {
    if (localMonitor_.isHeld() && globalMonitor_.isHeld()) return;
    std::weak_ptr<SideMenuPresenter> weak = weak_from_this();
    auto executor = executor_;
    // Hands the dismissal to the executor instead of calling it from the click callback, since
    // dismiss releases the very tokens that deliver the clicks.
    auto later = [weak, executor] {
        executor->enqueue([weak] {
            if (auto self = weak.lock()) self->dismiss();
        });
    };
    auto tokens = host_->monitorClicks(
        [weak, later](bool inPanel) {
            const auto self = weak.lock();
            if (self && self->panel_ && !inPanel) later();
        },
        later);
    if (!localMonitor_.isHeld()) localMonitor_ = std::move(tokens[0]);
    if (!globalMonitor_.isHeld()) globalMonitor_ = std::move(tokens[1]);
}

void SideMenuPresenter::removeMonitors() {
    localMonitor_.release();
    globalMonitor_.release();
}

void SideMenuPresenter::dismiss() {
    removeMonitors();
    // Panel flag and callback are both taken out before the fade starts, so a second dismiss
    // during the fade finds neither and does nothing.
    const bool hadPanel = std::exchange(panel_, false);
    auto onDismiss = std::exchange(onDismiss_, nullptr);
    if (!hadPanel) {
        if (onDismiss) onDismiss();
        return;
    }
    // A counter rather than a flag: open, dismiss, reopen and dismiss within 100 ms makes it 2,
    // and the state stays closing until both tasks have run.
    ++fading_;
    host_->fadeOutPanel(kSideMenuFadeOut);
    std::weak_ptr<SideMenuPresenter> weak = weak_from_this();
    // Held strongly by the task, so the fading panel is still closed when the presenter is
    // destroyed before the fade ends.
    std::shared_ptr<SideMenuPanelHost> host = host_;
    concurrencykit::SpawnOptions options;
    options.name = "side-menu-fade-out";
    options.clock = clock_;
    concurrencykit::spawn(executor_, sidemenupresenter::afterFade(kSideMenuFadeOut, [weak, host, onDismiss] {
                              host->closePanel();
                              const auto self = weak.lock();
                              if (self) --self->fading_;
                              // A menu opened again meanwhile keeps its binding true.
                              if (onDismiss && !(self && self->panel_)) onDismiss();
                          }),
                          std::move(options));
}

}  // namespace lumora::ui
