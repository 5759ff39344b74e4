/*
 * Keeps one status item in step with the selected character's avatar and the conversation's signs,
 * and lets a click on it toggle the quick menu. Phase changes choose the character store to
 * observe, and bind and unbind choose the conversation; both work without an item, and install
 * paints what is known by then. Callbacks are tied to generation counters, so one left over from a
 * replaced observation finds another number and does nothing. updateIcon and updateSigns compare
 * with what was last shown before they touch the item.
 */
#include "WindowManagement/StatusItemSurface.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/CharacterStore.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;

StatusItemSurface::StatusItemSurface(StatusItemKit kit) : kit_(std::move(kit)) {
    concurrencykit::assertMainThread();
}

StatusItemSurface::~StatusItemSurface() {
    stopObserving();
    if (iconTask_) iconTask_->cancel();
}

void StatusItemSurface::install() {
    if (statusItem_ || !kit_.makeItem) return;
    std::weak_ptr<StatusItemSurface> weak = weak_from_this();
    statusItem_ = kit_.makeItem([weak] {
        if (const auto self = weak.lock()) self->toggleQuickMenu();
    });
    if (!statusItem_) return;
    updateIcon();
    // A new item has shown nothing yet. Signs kept from an earlier item would make updateSigns
    // skip equal ones; the composition outlives uninstall, so they can be painted again.
    shownSigns_ = {};
    updateSigns();
}

void StatusItemSurface::uninstall() {
    statusItem_.reset();
    stopObserving();
    observedStore_.reset();
    // Forgotten so that the next item gets its icon even when the avatar is the same.
    renderedIconKey_.reset();
    if (iconTask_) iconTask_->cancel();
    iconTask_.reset();
}

windowsystem::Point StatusItemSurface::menuAnchor(const StatusItem& item) {
    const auto frame = item.buttonFrame();
    // An item that can't tell its frame, or reports an empty one, opens the menu at the pointer.
    // Otherwise a button at (100, 800), 24 wide, gives the anchor (112, 800).
    if (!frame || frame->width <= 0 || frame->height <= 0) return item.pointerLocation();
    return {frame->x + frame->width / 2, frame->y};
}

void StatusItemSurface::toggleQuickMenu() {
    const auto held = coordinator();
    if (!held || !statusItem_) return;
    const auto presenter = held->surface<QuickMenuPresenting>();
    if (!presenter) return;
    if (presenter->isQuickMenuPresented()) {
        presenter->dismissQuickMenu();
        return;
    }
    presenter->presentQuickMenu(QuickMenuPresentationSource::statusItem, menuAnchor(*statusItem_));
}

void StatusItemSurface::phaseDidChange(const AppPhase& phase) { observeCharacterStore(phase); }

void StatusItemSurface::bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>&) {
    composition_ = composition;
    // Raised before observing, so a block queued under the previous binding no longer matches.
    const std::uint64_t generation = ++signsGeneration_;
    std::weak_ptr<StatusItemSurface> weak = weak_from_this();
    // A change is read once the change is done (a status is set before its observers hear).
    signsToken_ = observeConversationSigns(composition, [weak, generation] {
        ck::mainExecutor()->enqueue([weak, generation] {
            const auto self = weak.lock();
            if (self && self->signsGeneration_ == generation) self->updateSigns();
        });
    });
    // Observers report changes only, so the present state is read once here.
    updateSigns();
}

void StatusItemSurface::unbind() {
    ++signsGeneration_;
    signsToken_ = {};
    // Dropped before the update, which then falls back to default signs and clears those on the
    // item.
    composition_.reset();
    updateSigns();
}

void StatusItemSurface::updateSigns() {
    const ConversationSigns signs = composition_ ? conversationSigns(*composition_) : ConversationSigns{};
    if (!statusItem_ || signs == shownSigns_) return;
    shownSigns_ = signs;
    statusItem_->showSigns(signs);
}

void StatusItemSurface::observeCharacterStore(const AppPhase& phase) {
    if (phase.isSession() && phase.main()) {
        const auto& store = phase.main()->characterStore();
        // The same store keeps its running observation; only the icon is brought up to date.
        if (observedStore_.lock() == store) {
            updateIcon();
            return;
        }
        // Must come before the assignment: the removal goes through observedStore_, and the old
        // token belongs to the old store.
        stopObserving();
        observedStore_ = store;
        armObservation();
    } else {
        stopObserving();
        observedStore_.reset();
    }
    updateIcon();
}

void StatusItemSurface::stopObserving() {
    // Also silences a callback that still gets called after its removal.
    ++observationGeneration_;
    if (const auto store = observedStore_.lock(); store && storeToken_) store->removeObserver(*storeToken_);
    storeToken_.reset();
}

// One shot: the first change of the selected character's avatar schedules
// one refresh, which arms the next.
void StatusItemSurface::armObservation() {
    const auto store = observedStore_.lock();
    if (!store) return;
    const std::uint64_t generation = observationGeneration_;
    std::weak_ptr<StatusItemSurface> weak = weak_from_this();
    // The avatar and the presence of a character are remembered as they were when arming. Both are
    // needed, because a character without an avatar and no character at all yield the same empty
    // URL.
    storeToken_ = store->addObserver([weak, generation, seen = currentAvatarURL(), hadCharacter = store->selectedCharacter().has_value()] {
        const auto self = weak.lock();
        if (!self || self->observationGeneration_ != generation) return;
        const auto current = self->observedStore_.lock();
        if (!current) return;
        if (self->currentAvatarURL() == seen && current->selectedCharacter().has_value() == hadCharacter) return;
        // Further changes before the queued refresh fail the generation test, so a burst leads to
        // one refresh.
        ++self->observationGeneration_;
        if (self->storeToken_) current->removeObserver(*self->storeToken_);
        self->storeToken_.reset();
        ck::mainExecutor()->enqueue([weak, store = std::weak_ptr<core::CharacterStore>(current)] {
            const auto surface = weak.lock();
            // The store may have been replaced or destroyed while the block waited. The expired
            // test is needed because two null pointers compare equal.
            if (!surface || surface->observedStore_.lock() != store.lock() || store.expired()) return;
            surface->updateIcon();
            // Armed after the icon is updated, so the next comparison starts from the avatar just
            // rendered.
            surface->armObservation();
        });
    });
}

std::optional<std::string> StatusItemSurface::currentAvatarURL() const {
    const auto store = observedStore_.lock();
    if (!store || !store->selectedCharacter() || !store->selectedCharacter()->media) return std::nullopt;
    return store->selectedCharacter()->media->avatar;
}

void StatusItemSurface::updateIcon() {
    if (!statusItem_) return;
    const auto url = currentAvatarURL();
    const std::string key = url.value_or("");
    if (renderedIconKey_ == key) return;
    renderedIconKey_ = key;
    // Rendered at once with whatever the item can show, then again when the load has finished.
    statusItem_->renderIcon(url);
    if (!url) return;
    if (iconTask_) iconTask_->cancel();
    iconTask_.reset();
    if (!kit_.loadImage) return;
    std::weak_ptr<StatusItemSurface> weak = weak_from_this();
    const auto held = coordinator();
    iconTask_ = ck::spawn(
        ck::mainExecutor(),
        [](std::weak_ptr<StatusItemSurface> weak, std::optional<std::string> url, std::string key,
           std::function<ck::Task<void>(std::optional<std::string>)> load) -> ck::Task<void> {
            co_await load(url);
            const auto self = weak.lock();
            // Things may have changed during the load: if the avatar went from A to B, the task
            // for A finds B's key and leaves the icon alone. The key also covers a change to no
            // avatar, which returns above without cancelling the task.
            if (!self || ck::isCancelled() || self->renderedIconKey_ != key || !self->statusItem_) co_return;
            self->statusItem_->renderIcon(url);
        }(weak, url, key, kit_.loadImage),
        {.name = "StatusItemSurface.icon", .clock = held ? held->appCoordinator()->services().clock : nullptr});
}

}  // namespace lumora::windowmanagement
