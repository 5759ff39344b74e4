/*
 * Follows the rendering engine's events and turns them into one character-scene state that others
 * can observe or await. loadCharacter opens a numbered attempt; a polling task then reports
 * download progress, and the engine's loaded or failed event closes the attempt in handle. Phase
 * changes notify observers_, which is also what wakes the coroutines waiting for a character,
 * while engine waiters are kept as continuations and resumed directly. Effects requested too early
 * are stored and played by the loaded event, or dropped on failure and reset. No lock guards this
 * state; the main executor does.
 */
#include "SDK/RenderingEngineManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Analytics/DomainError.h"
#include "Analytics/ErrorReporter.h"
#include "FernhollowLogger/UntrustedText.h"
#include "SDK/FollowEvents.h"

namespace lumora::sdk {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;
namespace ev = renderingcontracts::renderingevent;

std::shared_ptr<RenderingEngineManager> RenderingEngineManager::make(std::shared_ptr<rc::RenderingEngine> engine,
                                                                     std::shared_ptr<ck::Clock> clock) {
    auto manager = std::make_shared<RenderingEngineManager>(Token{}, std::move(engine), std::move(clock));
    // Subscribed before this returns, so no event sent after creation is missed.
    manager->engineSubscription_ =
        ck::spawn(ck::mainExecutor(),
                  detail::followEvents(std::weak_ptr<RenderingEngineManager>(manager), manager->eventsStream(),
                                       [](RenderingEngineManager& self, const rc::RenderingEvent& event) {
                                           self.handle(event);
                                       }),
                  {.name = "rendering-engine-events"});
    return manager;
}

RenderingEngineManager::RenderingEngineManager(Token, std::shared_ptr<rc::RenderingEngine> engine,
                                               std::shared_ptr<ck::Clock> clock)
    : engine_(std::move(engine)), clock_(clock ? std::move(clock) : ck::Clock::system()) {}

RenderingEngineManager::~RenderingEngineManager() {
    engineSubscription_.cancel();
    progressPollingTask_.cancel();
    // Nobody can report the engine loaded any more: waiters go on rather than hang.
    for (auto& waiter : engineLoadContinuations_) waiter.resume();
}

ck::AsyncStream<rc::RenderingEvent> RenderingEngineManager::eventsStream() { return engine_->events(); }

ck::AsyncStream<rc::OffscreenTextureFrame> RenderingEngineManager::emptyOffscreenFrames() const {
    auto [stream, continuation] = ck::makeStream<rc::OffscreenTextureFrame>(ck::BufferingPolicy::unbounded());
    continuation.finish();
    return std::move(stream);
}

ck::ChangeObservers::Token RenderingEngineManager::addObserver(std::function<void()> onChange) {
    return observers_.add(std::move(onChange));
}

void RenderingEngineManager::removeObserver(ck::ChangeObservers::Token token) { observers_.remove(token); }

template <class T>
void RenderingEngineManager::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify();
}

void RenderingEngineManager::setViewHidden(bool hidden) {
    assign(isViewHidden_, hidden);
    updateVisibility();
}

void RenderingEngineManager::setLoading(bool loading) {
    assign(isLoadingCharacter_, loading);
    updateVisibility();
}

void RenderingEngineManager::setUnityViewReady(bool ready) { assign(isUnityViewReady_, ready); }

void RenderingEngineManager::setLoadPhase(CharacterLoadPhase phase) {
    if (loadPhase_ == phase) return;
    logger_.debug([&] { return "load phase " + describe(phase); });
    loadPhase_ = std::move(phase);
    observers_.notify();
}

void RenderingEngineManager::updateVisibility() {
    if (auto* visibility = dynamic_cast<rc::RenderingVisibilityControlling*>(engine_.get())) {
        // A load keeps rendering on even behind a hidden view: hidden and loading gives false
        // here, and when setLoading(false) comes through later the same hidden view gives true.
        visibility->setRenderingHidden(isViewHidden_ && !isLoadingCharacter_);
    }
}

void RenderingEngineManager::handle(const rc::RenderingEvent& event) {
    if (const auto* loaded = std::get_if<ev::CharacterLoaded>(&event)) {
        // An event for a replaced or unloaded scene is ignored; with no active scene the empty
        // optional equals no id.
        if (characterSceneIdActive_ != loaded->characterId) return;
        // Polling stops before the phase is set, since a later tick could otherwise put
        // downloading back over ready.
        stopProgressPolling();
        setUnityViewReady(true);
        setLoading(false);
        setLoadPhase(CharacterLoadPhase::ready(loaded->characterId));
        // The list is emptied before the loop, so a second loaded event for the same scene does
        // not play these effects again.
        for (const auto& name : std::exchange(pendingEffects_, {})) engine_->playEffect(name);
    } else if (const auto* failed = std::get_if<ev::CharacterLoadingFailed>(&event)) {
        if (characterSceneIdActive_ != failed->characterId) return;
        analytics::ErrorReporter::report(analytics::DomainError(
            "CharacterLoadFailure", 1,
            {{analytics::DomainError::kLocalizedDescriptionKey, "Character load failed"},
             {"scene_id", failed->characterId},
             {"unity_error", failed->errorMessage}}));
        stopProgressPolling();
        // Clearing the id lets the same character be loaded again, as loadCharacter turns away an
        // id that is still active. The failed phase set below keeps the id for isActiveOrFailed.
        characterSceneIdActive_.reset();
        setLoading(false);
        setUnityViewReady(false);
        pendingEffects_.clear();
        setLoadPhase(CharacterLoadPhase::failed(failed->characterId, failed->errorMessage));
    } else if (std::holds_alternative<ev::EngineLoaded>(event)) {
        assign(shouldWaitForEngineToLoad_, false);
        resumeEngineWaiters();
    } else if (std::holds_alternative<ev::EngineLoadFailed>(event)) {
        logger_.error([] { return std::string("the rendering engine failed to load"); });
        // shouldWaitForEngineToLoad_ stays true after a failure, so this flag is what sends later
        // waiters straight back. If a loaded event still follows, it wins, because awaitEngine
        // tests the other flag first.
        engineLoadFailed_ = true;
        resumeEngineWaiters();
    }
}

void RenderingEngineManager::resumeEngineWaiters() {
    if (engineLoadContinuations_.empty()) return;
    // The list is detached first: nothing a resumed waiter does to the member can disturb this
    // loop, and engineLoadWaiterCount() already reads 0 when the observers are told.
    for (const auto& waiter : std::exchange(engineLoadContinuations_, {})) waiter.resume();
    observers_.notify();
}

ck::Task<void> RenderingEngineManager::waitForEngineToLoad() { return awaitEngine(shared_from_this()); }

ck::Task<void> RenderingEngineManager::awaitEngine(std::shared_ptr<RenderingEngineManager> self) {
    co_await ck::on(ck::mainExecutor());
    if (!self->shouldWaitForEngineToLoad_) co_return;
    if (self->engineLoadFailed_) {
        self->logger_.warning([] { return std::string("not waiting for the engine: it failed to load"); });
        co_return;
    }
    co_await ck::withContinuation<void>([&](ck::Continuation<void> continuation) {
        self->engineLoadContinuations_.push_back(std::move(continuation));
        self->observers_.notify();
    });
}

void RenderingEngineManager::loadCharacter(const std::string& id, std::shared_ptr<const rc::LaunchConfig> launchConfig) {
    if (id.empty()) return;
    if (characterSceneIdActive_) {
        if (*characterSceneIdActive_ == id) return;
        engine_->unloadCharacter();
        // This also drops effects held for the old scene. Effects requested while no scene was
        // active skip this branch and stay queued for the new one.
        resetCharacterState();
    }
    stopProgressPolling();
    // Tells two loads of the same id apart. Loading A, then B, then A again gives attempts 1, 2
    // and 3; a leftover poll of attempt 1 sees its id active once more but stops because
    // loadAttemptId_ is 3.
    const std::uint64_t attempt = ++lastLoadAttempt_;
    loadAttemptId_ = attempt;
    characterSceneIdActive_ = id;
    setLoading(true);
    setLoadPhase(CharacterLoadPhase::checking(id));
    engine_->loadCharacter(id, std::move(launchConfig));
    progressPollingTask_ = ck::spawn(ck::mainExecutor(), pollProgress(weak_from_this(), id, attempt),
                                     {.name = "character-load-progress", .clock = clock_});
}

ck::Task<void> RenderingEngineManager::pollProgress(std::weak_ptr<RenderingEngineManager> weak, std::string id,
                                                    std::uint64_t attempt) {
    float lastProgress = 0;
    for (;;) {
        if (ck::isCancelled()) co_return;
        {
            // The strong reference lives only in this block. Held across the sleep, it would keep
            // the manager alive and put off the destructor that cancels this task.
            auto self = weak.lock();
            if (!self || self->loadAttemptId_ != attempt || self->characterSceneIdActive_ != id) co_return;
            if (std::optional<float> reported = self->engine_->sceneDownloadProgress(id)) {
                // Progress never goes back; a value that is not a number counts as none.
                const float clamped = std::isnan(*reported) ? 0.0f : std::clamp(*reported, 0.0f, 1.0f);
                // A full download is not yet a ready character: the phase becomes processing and
                // polling ends, leaving the rest to the engine's event. A report of 1.7 is clamped
                // and lands here too.
                if (clamped == 1.0f) {
                    self->setLoadPhase(CharacterLoadPhase::processing(id));
                    co_return;
                }
                // Reports of 0.3, 0.5 and 0.4 are shown as 0.3, 0.5 and 0.5. No report at all
                // leaves the phase as it was.
                lastProgress = std::max(lastProgress, clamped);
                self->setLoadPhase(CharacterLoadPhase::downloading(id, lastProgress));
            }
        }
        try {
            co_await ck::sleepFor(kProgressPollInterval);
        } catch (const ck::CancellationError&) {
            co_return;
        }
    }
}

void RenderingEngineManager::stopProgressPolling() {
    progressPollingTask_.cancel();
    progressPollingTask_ = {};
    // A tick that cancellation comes too late to stop finds no attempt number here and ends
    // without touching the phase.
    loadAttemptId_.reset();
}

// Leaves the engine alone; the callers unload there first. The idle phase also erases a remembered
// failure, so a second unload of that id does nothing.
void RenderingEngineManager::resetCharacterState() {
    stopProgressPolling();
    setLoading(false);
    characterSceneIdActive_.reset();
    setUnityViewReady(false);
    pendingEffects_.clear();
    setLoadPhase(CharacterLoadPhase::idle());
}

ck::Task<bool> RenderingEngineManager::waitForCharacterLoad(std::string id) {
    return awaitCharacter(shared_from_this(), std::move(id));
}

ck::Task<bool> RenderingEngineManager::awaitCharacter(std::shared_ptr<RenderingEngineManager> self, std::string id) {
    co_await ck::on(ck::mainExecutor());
    bool seen = false;  // the phase has been about this id while we waited
    for (;;) {
        if (ck::isCancelled()) co_return false;
        const CharacterLoadPhase& phase = self->loadPhase_;
        if (phase.sceneId == id && phase.kind == CharacterLoadPhase::Kind::ready) co_return true;
        if (phase.sceneId == id && phase.kind == CharacterLoadPhase::Kind::failed) co_return false;
        // Idle or another scene's phase can mean two things. Before this id has been seen, its
        // load may still be to come, so the wait goes on; once it has been seen, as in checking A
        // and then idle, the wait for A ends with false.
        if (phase.scene() == id) {
            seen = true;
        } else if (seen) {
            self->logger_.info([&] { return "the load of " + fernhollowlogger::untrusted(id) + " ended without it, now " + describe(phase); });
            co_return false;
        }

        // One change of the manager (or the task's cancellation) wakes us; the loop looks again.
        struct Wake {
            std::mutex mutex;
            std::optional<ck::Continuation<void>> continuation;
            bool cancelled = false;
        };
        auto wake = std::make_shared<Wake>();
        std::optional<ck::ChangeObservers::Token> token;
        co_await ck::withCancellationHandler(ck::withContinuation<void>([&](ck::Continuation<void> continuation) {
                                                 token = self->observers_.add([continuation] { continuation.resume(); });
                                                 std::lock_guard lock(wake->mutex);
                                                 // Cancellation may have come before there was a
                                                 // continuation to resume. Without this check that
                                                 // wake-up would be lost and the task would sleep
                                                 // until the manager next changed.
                                                 if (wake->cancelled) continuation.resume();
                                                 wake->continuation = std::move(continuation);
                                             }),
                                             [wake] {
                                                 std::lock_guard lock(wake->mutex);
                                                 wake->cancelled = true;
                                                 if (wake->continuation) wake->continuation->resume();
                                             });
        if (token) self->observers_.remove(*token);
    }
}

bool RenderingEngineManager::isActiveOrFailed(const std::string& id) const {
    if (characterSceneIdActive_) return *characterSceneIdActive_ == id;
    // A failed load leaves no active id, so without this the scene could not be unloaded or paused
    // after failing.
    return loadPhase_.kind == CharacterLoadPhase::Kind::failed && loadPhase_.sceneId == id;
}

void RenderingEngineManager::unloadCharacter(const std::string& id) {
    if (!isActiveOrFailed(id)) return;
    engine_->unloadCharacter();
    resetCharacterState();
}

void RenderingEngineManager::setCharacterSwitch(bool paused, const std::string& characterId) {
    if (!isActiveOrFailed(characterId)) return;
    engine_->pause(paused);
}

void RenderingEngineManager::playEffect(const std::string& name) {
    // loadCharacter turns loading on together with the active id and the loaded event turns it
    // off, so this pair means ready.
    if (characterSceneIdActive_ && !isLoadingCharacter_) {
        engine_->playEffect(name);
    } else {
        pendingEffects_.push_back(name);
    }
}

}  // namespace lumora::sdk
