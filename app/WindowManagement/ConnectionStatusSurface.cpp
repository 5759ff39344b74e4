/*
 * Carries changes of a call's connection state to a floating panel. The observer notices a new
 * status text or failure flag, waits for a turn of the main executor and calls the surface, whose
 * render() works out the whole look anew from the session flag, the coordinator and the observer's
 * presentation. hide() is the other end: it fades the panel out while a session runs and drops it
 * at once otherwise. Both classes hand out weak_from_this(), so they must be owned by a shared_ptr
 * for their callbacks to reach them.
 */
#include "WindowManagement/ConnectionStatusSurface.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "Core/Conversation/CallViewModel.h"
#include "MainSession/ConversationComposition.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;

// MARK: Observer

ConnectionStatusObserver::ConnectionStatusObserver(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

ConnectionStatusObserver::~ConnectionStatusObserver() { stopTracking(); }

void ConnectionStatusObserver::observe(std::shared_ptr<core::CallViewModelType> callViewModel) {
    // The token belongs to the view model held so far, so it has to be removed before
    // callViewModel_ is replaced.
    stopTracking();
    callViewModel_ = std::move(callViewModel);
    // Work still queued for the earlier view model drops itself by this number: a block made at 1
    // does nothing once it is 2.
    ++generation_;
    // Called at once, so the listener sees the present state without waiting for a change. With a
    // null view model it finds no presentation, and track() then does nothing.
    if (onChange_) onChange_();
    track();
}

void ConnectionStatusObserver::reset() {
    // The listener is not called in this case, so stop() and phaseDidChange() call hide()
    // themselves as well.
    if (!callViewModel_) return;
    stopTracking();
    callViewModel_.reset();
    ++generation_;
    if (onChange_) onChange_();
}

std::optional<ConnectionStatusPresentation> ConnectionStatusObserver::presentation() const {
    if (!callViewModel_) return std::nullopt;
    if (callViewModel_->isConnectionFailed()) return ConnectionStatusPresentation::failed();
    if (const auto& status = callViewModel_->connectionStatus()) return ConnectionStatusPresentation::progress(*status);
    return std::nullopt;
}

void ConnectionStatusObserver::stopTracking() {
    if (callViewModel_ && token_) callViewModel_->removeObserver(*token_);
    token_.reset();
}

// One scope over the two values: its first change fires once, and the main
// thread re-arms it while the generation is the one it was made for.
void ConnectionStatusObserver::track() {
    if (!callViewModel_) return;
    const std::int64_t generation = generation_;
    std::weak_ptr<ConnectionStatusObserver> weak = weak_from_this();
    auto fired = std::make_shared<bool>(false);
    token_ = callViewModel_->addObserver([weak, generation, fired, status = callViewModel_->connectionStatus(),
                                          failed = callViewModel_->isConnectionFailed()] {
        const auto self = weak.lock();
        if (!self || *fired || !self->callViewModel_) return;
        // A notification that leaves both values as captured keeps the scope armed; only a
        // difference uses it up.
        if (self->callViewModel_->connectionStatus() == status && self->callViewModel_->isConnectionFailed() == failed) return;
        *fired = true;
        // Queued rather than done here, so the token is not removed from inside its own callback,
        // and several changes before that turn end in one onChange that reads the latest values.
        ck::mainExecutor()->enqueue([weak, generation] {
            const auto observer = weak.lock();
            if (!observer || observer->generation_ != generation) return;
            observer->stopTracking();
            if (observer->onChange_) observer->onChange_();
            // onChange may itself have called observe() or reset(). The generation has then moved
            // on, and tracking here would overwrite the token that observe() has just stored.
            if (observer->callViewModel_ && observer->generation_ == generation) observer->track();
        });
    });
}

// MARK: Surface

ConnectionStatusSurface::ConnectionStatusSurface(ConnectionStatusPanelFactory makePanel) : makePanel_(std::move(makePanel)) {}

ConnectionStatusSurface::~ConnectionStatusSurface() {
    if (panel_) panel_->close();
}

const std::shared_ptr<ConnectionStatusObserver>& ConnectionStatusSurface::statusObserver() {
    // Made on first use, because weak_from_this() is still empty while the constructor runs. The
    // callback is weak since the surface owns the observer.
    if (!statusObserver_) {
        std::weak_ptr<ConnectionStatusSurface> weak = weak_from_this();
        statusObserver_ = std::make_shared<ConnectionStatusObserver>([weak] {
            if (const auto self = weak.lock()) self->render();
        });
    }
    return statusObserver_;
}

void ConnectionStatusSurface::stop() {
    // Lowered before the reset, whose callback runs render(): with the flag down, hide() removes
    // the panel instead of starting a fade.
    isSessionActive_ = false;
    statusObserver()->reset();
    hide();
}

void ConnectionStatusSurface::phaseDidChange(const AppPhase& phase) {
    if (phase.kind() == AppPhase::Kind::sessionActive) {
        isSessionActive_ = true;
        render();
        return;
    }
    // Leaving the session also forgets the view model, so a later session shows nothing until
    // bind() is called again.
    isSessionActive_ = false;
    statusObserver()->reset();
    hide();
}

void ConnectionStatusSurface::bind(const ui::ConversationComposition& composition,
                                   const std::shared_ptr<ui::MainCoordinator>& /*main*/) {
    statusObserver()->observe(composition.callViewModel);
}

void ConnectionStatusSurface::unbind() { statusObserver()->reset(); }

void ConnectionStatusSurface::reconnect() {
    if (statusObserver_ && statusObserver_->callViewModel()) statusObserver_->callViewModel()->retryConnection();
}

void ConnectionStatusSurface::render() {
    const auto held = coordinator();
    const auto presentation = statusObserver()->presentation();
    if (!isSessionActive_ || !held || !presentation) {
        hide();
        return;
    }
    // Makes the completion of a running fade-out stale: if hide() captured 5, this moves the
    // counter to 6 and the completion leaves the panel alone.
    ++visibilityAnimationGeneration_;
    const bool failed = presentation->kind == ConnectionStatusPresentation::Kind::failed;
    // The overlay stack shows its highest priority, so a failure wins over a panel at 0 while mere
    // progress gives way to it.
    const int priority = failed ? 1 : -1;
    std::weak_ptr<ConnectionStatusSurface> weak = weak_from_this();
    auto onReconnect = [weak] {
        if (const auto self = weak.lock()) self->reconnect();
    };
    if (panel_) {
        panel_->setContent(*presentation, std::move(onReconnect));
        const auto& window = panel_->window();
        window->setHasShadow(failed);
        // Only the failure banner has a button to press. This also undoes the setting hide() made
        // when a fade-out is interrupted.
        window->setIgnoresMouseEvents(!failed);
        held->bottomOverlayStack().setPriority(priority, this);
        // A fade-out still under way would leave the panel at alpha 0.
        if (window->alpha() < 1 || std::exchange(isFadingOut_, false)) window->fade(1, 0, kFadeInSeconds, nullptr);
        return;
    }
    if (!makePanel_) return;
    panel_ = makePanel_();
    if (!panel_) return;
    panel_->setContent(*presentation, std::move(onReconnect));
    const auto& window = panel_->window();
    window->setHasShadow(failed);
    // Transparent before it joins the stack and is shown, so the panel appears only through the
    // fade.
    window->setAlpha(0);
    window->setIgnoresMouseEvents(!failed);
    held->bottomOverlayStack().add(window, this, priority, held->characterWindow());
    panel_->show();
    window->fade(1, 0, kFadeInSeconds, nullptr);
}

void ConnectionStatusSurface::hide() {
    if (!panel_) return;
    // A repeated hide() starts a new fade under a new number, so only the completion of the last
    // one removes the panel.
    const std::int64_t generation = ++visibilityAnimationGeneration_;
    const auto& window = panel_->window();
    window->setIgnoresMouseEvents(true);
    if (!isSessionActive_) {
        removePanel(panel_.get());
        return;
    }
    std::weak_ptr<ConnectionStatusSurface> weak = weak_from_this();
    // Kept for comparing identity only and never dereferenced, as the panel may be gone when the
    // fade ends.
    const ConnectionStatusPanel* which = panel_.get();
    isFadingOut_ = true;
    window->fade(0, 0, kFadeOutSeconds, [weak, which, generation] {
        const auto self = weak.lock();
        if (!self || self->panel_.get() != which || self->visibilityAnimationGeneration_ != generation) return;
        self->isFadingOut_ = false;
        self->removePanel(which);
    });
}

void ConnectionStatusSurface::removePanel(const ConnectionStatusPanel* which) {
    if (!panel_ || panel_.get() != which) return;
    if (const auto held = coordinator()) held->bottomOverlayStack().remove(this);
    isFadingOut_ = false;
    // panel_ is empty before close() runs, so a call back into hide() or removePanel() finds
    // nothing to do. A shared_ptr lets the queued lambda hold a copy.
    std::shared_ptr<ConnectionStatusPanel> panel = std::move(panel_);
    panel->close();
    // Released on a later turn: a fade's completion may be running inside the panel's window.
    ck::mainExecutor()->enqueue([panel] {});
}

}  // namespace lumora::windowmanagement
