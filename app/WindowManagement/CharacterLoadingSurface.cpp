/*
 * Feeds the overlay's model from the session's load phase, the character being reloaded and the
 * view mode. A new session phase drops the old observation, refreshes once and then observes;
 * later changes come back as refreshes queued on the main executor. A reload marks the model
 * pending first, and refresh() clears that mark when the wanted scene finishes. Each observation
 * carries a generation number, so work queued for an earlier session does nothing.
 */
#include "WindowManagement/CharacterLoadingSurface.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/CharacterStore.h"
#include "SDK/SessionManager.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;
using PhaseKind = sdk::CharacterLoadPhase::Kind;

namespace characterloading {

// Idle is in neither this group nor the finished one; refresh() treats it apart.
bool isLoading(PhaseKind kind) {
    return kind == PhaseKind::checking || kind == PhaseKind::downloading || kind == PhaseKind::processing;
}
bool isFinished(PhaseKind kind) { return kind == PhaseKind::ready || kind == PhaseKind::failed; }

core::CharacterArt artOf(const core::AnimationCharacter& character) { return {character.assetId, character.media}; }

}  // namespace characterloading

using characterloading::artOf;
using characterloading::isFinished;
using characterloading::isLoading;

// A finished phase hides the overlay only when it names the scene of the art and no switch is
// pending. With art "b", ready for "a" still shows it, and ready for "b" lets it go.
bool CharacterLoadingModel::isOverlayVisible() const {
    if (!art_) return false;
    if (isPendingCharacter_) return true;
    if (isLoading(loadPhase_.kind) || loadPhase_.kind == PhaseKind::idle) return true;
    return loadPhase_.sceneId != art_->assetId;
}

LoadPhaseSource LoadPhaseSource::sessionManager() {
    return {
        .read = [](WindowCoordinator& coordinator, ui::MainCoordinator&) {
            return coordinator.appCoordinator()->sessionManager()->characterLoadPhase();
        },
        .observe = [](WindowCoordinator& coordinator, ui::MainCoordinator&, std::function<void()> onChange) -> std::shared_ptr<void> {
            const auto manager = coordinator.appCoordinator()->sessionManager()->renderingEngineManager();
            const auto token = manager->addObserver(std::move(onChange));
            std::weak_ptr<sdk::RenderingEngineManager> weak = manager;
            // The pointer is null but carries a deleter, which still runs when the last copy is
            // released and so ends the observation. The token must be kept alive, and testing it
            // against null says nothing about whether an observation is held.
            return std::shared_ptr<void>(nullptr, [weak, token](void*) {
                if (const auto held = weak.lock()) held->removeObserver(token);
            });
        },
    };
}

CharacterLoadingSurface::CharacterLoadingSurface(CharacterLoadingHostFactory makeHost, LoadPhaseSource loadPhase)
    : makeHost_(std::move(makeHost)), loadPhase_(std::move(loadPhase)) {
    concurrencykit::assertMainThread();
}

CharacterLoadingSurface::~CharacterLoadingSurface() { dropObservation(); }

void CharacterLoadingSurface::start() { installHost(); }

void CharacterLoadingSurface::stop() {
    main_.reset();
    ++observationGeneration_;
    dropObservation();
    model_->setArt(std::nullopt);
    hasObservedTargetLoadStart_ = false;
    host_.reset();
}

void CharacterLoadingSurface::installHost() {
    // Needs the character window, which may not exist yet at start, so refresh() tries again each
    // time until a host is made.
    if (host_ || !makeHost_) return;
    const auto held = coordinator();
    if (!held || !held->characterWindow()) return;
    host_ = makeHost_(model_, held->characterWindow());
}

void CharacterLoadingSurface::phaseDidChange(const AppPhase& phase) {
    if (phase.isSession() && phase.main()) {
        // A new phase of the same session keeps the running observation and just reads the values
        // again.
        if (main_.lock() == phase.main()) {
            refresh();
            return;
        }
        main_.reset();
        // Advanced before the new observation, so refreshes still queued under the old number are
        // ignored.
        ++observationGeneration_;
        dropObservation();
        main_ = phase.main();
        const std::int64_t generation = observationGeneration_;
        refresh();
        if (!main_.expired() && coordinator()) observe(generation);
        return;
    }
    main_.reset();
    ++observationGeneration_;
    dropObservation();
    model_->setArt(std::nullopt);
    hasObservedTargetLoadStart_ = false;
}

void CharacterLoadingSurface::characterWillReload() {
    const auto held = coordinator();
    if (held && held->reloadingCharacter()) beginPending(*held->reloadingCharacter());
}

void CharacterLoadingSurface::dropObservation() {
    phaseToken_.reset();
    if (const auto held = coordinator()) {
        if (coordinatorToken_) held->removeObserver(*coordinatorToken_);
        if (const auto viewMode = held->surface<ViewModeSurface>(); viewMode && viewModeToken_) {
            viewMode->removeObserver(*viewModeToken_);
        }
    }
    coordinatorToken_.reset();
    viewModeToken_.reset();
    // Must be cleared here: a queued refresh of an older generation returns before it reaches its
    // own clearing, and a flag left set would keep the next observation from scheduling anything.
    refreshScheduled_ = false;
}

// One observation per session over the four values the refresh reads; each
// change schedules one refresh on the main thread, dropped once the session
// (or the generation) has moved on.
void CharacterLoadingSurface::observe(std::int64_t generation) {
    const auto held = coordinator();
    const auto main = main_.lock();
    if (!held || !main) return;
    ++observationCount_;
    std::weak_ptr<CharacterLoadingSurface> weak = weak_from_this();
    auto changed = [weak, generation] {
        const auto self = weak.lock();
        // The flag joins changes: three in one turn queue a single refresh.
        if (!self || self->observationGeneration_ != generation || self->refreshScheduled_) return;
        self->refreshScheduled_ = true;
        ck::mainExecutor()->enqueue([weak, generation] {
            const auto surface = weak.lock();
            if (!surface || surface->observationGeneration_ != generation) return;
            // Cleared before refreshing, so a change that arrives during the refresh can queue
            // another.
            surface->refreshScheduled_ = false;
            if (surface->main_.expired() || !surface->coordinator()) return;
            surface->refresh();
        });
    };
    if (loadPhase_.observe) phaseToken_ = loadPhase_.observe(*held, *main, changed);
    coordinatorToken_ = held->addObserver(changed);
    if (const auto viewMode = held->surface<ViewModeSurface>()) viewModeToken_ = viewMode->addObserver(changed);
}

std::optional<core::CharacterArt> CharacterLoadingSurface::targetArt() const {
    const auto held = coordinator();
    const auto main = main_.lock();
    // The order is the rule: a character being reloaded comes first, even without a session, then
    // the store's pending one, then the selected one.
    if (held && held->reloadingCharacter()) return artOf(*held->reloadingCharacter());
    if (!main) return std::nullopt;
    const auto& store = main->characterStore();
    if (const auto pending = store->pendingRenderCharacter()) return artOf(*pending);
    if (const auto& selected = store->selectedCharacter()) return artOf(*selected);
    return std::nullopt;
}

// Puts the overlay up before the renderer reports anything about the new scene. The phase read
// here may still be the old scene's ready, so the pending mark is what keeps the overlay visible.
void CharacterLoadingSurface::beginPending(const core::AnimationCharacter& character) {
    hasObservedTargetLoadStart_ = false;
    model_->setArt(artOf(character));
    const auto held = coordinator();
    const auto main = main_.lock();
    model_->setLoadPhase(held && main && loadPhase_.read ? loadPhase_.read(*held, *main) : sdk::CharacterLoadPhase::idle());
    model_->setPendingCharacter(true);
    model_->beginTransition();
}

void CharacterLoadingSurface::refresh() {
    const auto held = coordinator();
    const auto main = main_.lock();
    if (!held || !main) {
        model_->setArt(std::nullopt);
        hasObservedTargetLoadStart_ = false;
        return;
    }
    installHost();
    const ViewMode mode = [&] {
        const auto viewMode = held->surface<ViewModeSurface>();
        // Without a view mode surface the mode counts as scene, which shows the background.
        return viewMode ? viewMode->currentMode() : ViewMode::scene;
    }();
    model_->setShowsBackground(mode == ViewMode::scene || mode == ViewMode::sceneFullscreen || mode == ViewMode::sPip ||
                               mode == ViewMode::pip);
    const sdk::CharacterLoadPhase phase = loadPhase_.read ? loadPhase_.read(*held, *main) : sdk::CharacterLoadPhase::idle();
    if (isLoading(phase.kind)) {
        // Art already chosen wins over the store's target, and loading of any other scene is
        // ignored: with art "b", downloading "a" changes nothing.
        const auto target = model_->art() ? model_->art() : targetArt();
        if (!target || target->assetId != phase.sceneId) return;
        hasObservedTargetLoadStart_ = true;
        model_->setArt(target);
        model_->setLoadPhase(phase);
    } else if (phase.kind == PhaseKind::idle) {
        // Only without art, so repeated idle refreshes do not begin the transition again.
        if (!model_->art() && held->reloadingCharacter()) beginPending(*held->reloadingCharacter());
    } else if (isFinished(phase.kind)) {
        const auto& art = model_->art();
        if (!art || art->assetId != phase.sceneId) return;
        // During a reload the finished phase may be left from before. Reloading scene "a" while
        // the phase still says ready for "a" would drop the overlay too early, so a loading phase
        // of the target must have been seen first.
        if (held->isReloadingCharacter() && !hasObservedTargetLoadStart_) return;
        model_->setLoadPhase(phase);
        // A failed load ends the pending state just as a ready one does, so the overlay does not
        // stay up after a failure.
        model_->setPendingCharacter(false);
    }
}

}  // namespace lumora::windowmanagement
