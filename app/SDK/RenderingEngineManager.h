#pragma once

// The application's one owner of the rendering engine. It shares the engine's
// events among any number of consumers, tracks the character scene (which one
// is active, whether it loads, its observable load phase, whether the view is
// ready), lets callers wait for the engine and for a character's load, holds
// scene effects back until a character is ready and reports failed loads.
// Confined to the main executor: every operation is called there, and every
// wait suspends and resumes there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/RenderingEngine.h"
#include "SDK/CharacterLoadPhase.h"

namespace lumora::sdk {

class RenderingEngineManager : public std::enable_shared_from_this<RenderingEngineManager> {
    struct Token {};

public:
    // How often the engine is asked for the download progress of a loading character.
    static constexpr std::chrono::milliseconds kProgressPollInterval{100};

    // Starts following the engine's events on the main executor. `clock`
    // (the system clock when null) paces the progress polling.
    static std::shared_ptr<RenderingEngineManager> make(std::shared_ptr<renderingcontracts::RenderingEngine> engine,
                                                        std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    RenderingEngineManager(Token, std::shared_ptr<renderingcontracts::RenderingEngine> engine,
                           std::shared_ptr<concurrencykit::Clock> clock);
    ~RenderingEngineManager();
    RenderingEngineManager(const RenderingEngineManager&) = delete;
    RenderingEngineManager& operator=(const RenderingEngineManager&) = delete;

    // Returns once the engine has reported it loaded (at once when it has), or
    // once it has reported that it failed to load.
    concurrencykit::Task<void> waitForEngineToLoad();

    // Starts loading a character scene; an empty id, or the id already
    // active, does nothing. Another active character is unloaded first.
    void loadCharacter(const std::string& id, std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig);
    // True once that character is ready; false once its load failed, once
    // the phase leaves it without it becoming ready (unloaded or replaced), or
    // when the waiting task is cancelled. Phases of other ids keep waiting.
    concurrencykit::Task<bool> waitForCharacterLoad(std::string id);
    // Unloads the character when it is the active one, or the one whose load failed last.
    void unloadCharacter(const std::string& id);
    // Pauses (true) or resumes the engine, under the same condition as unloading.
    void setCharacterSwitch(bool paused, const std::string& characterId);
    // Plays the scene effect now when a character is ready, or once one is.
    void playEffect(const std::string& name);

    // Observed state: a change (never a write of an equal value) notifies the observers.
    bool isViewHidden() const noexcept { return isViewHidden_; }
    void setViewHidden(bool hidden);
    bool isLoadingCharacter() const noexcept { return isLoadingCharacter_; }
    bool isUnityViewReady() const noexcept { return isUnityViewReady_; }
    void setUnityViewReady(bool ready);
    bool shouldWaitForEngineToLoad() const noexcept { return shouldWaitForEngineToLoad_; }
    // How many callers wait in waitForEngineToLoad().
    std::size_t engineLoadWaiterCount() const noexcept { return engineLoadContinuations_.size(); }
    const CharacterLoadPhase& loadPhase() const noexcept { return loadPhase_; }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange);
    void removeObserver(concurrencykit::ChangeObservers::Token token);

    // A new subscription to the engine's events, from now on.
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> eventsStream();
    const std::shared_ptr<renderingcontracts::RenderingEngine>& renderingEngine() const noexcept { return engine_; }
    const std::optional<std::string>& characterSceneIdActive() const noexcept { return characterSceneIdActive_; }
    // A stream that is already finished, for engines that render no offscreen frames.
    concurrencykit::AsyncStream<renderingcontracts::OffscreenTextureFrame> emptyOffscreenFrames() const;

private:
    static concurrencykit::Task<void> pollProgress(std::weak_ptr<RenderingEngineManager> weak, std::string id,
                                                   std::uint64_t attempt);
    static concurrencykit::Task<void> awaitEngine(std::shared_ptr<RenderingEngineManager> self);
    static concurrencykit::Task<bool> awaitCharacter(std::shared_ptr<RenderingEngineManager> self, std::string id);

    void handle(const renderingcontracts::RenderingEvent& event);
    void resetCharacterState();
    // The guard of unloading: the id is the active character, or the one whose load failed last.
    bool isActiveOrFailed(const std::string& id) const;
    void stopProgressPolling();
    void setLoading(bool loading);
    void setLoadPhase(CharacterLoadPhase phase);
    void resumeEngineWaiters();
    void updateVisibility();
    template <class T>
    void assign(T& field, T value);

    const std::shared_ptr<renderingcontracts::RenderingEngine> engine_;
    const std::shared_ptr<concurrencykit::Clock> clock_;
    const fernhollowlogger::Logger logger_{"RenderingEngineManager"};

    bool isViewHidden_ = false;
    std::optional<std::string> characterSceneIdActive_;
    bool isLoadingCharacter_ = false;
    concurrencykit::TaskHandle<void> engineSubscription_;
    concurrencykit::TaskHandle<void> progressPollingTask_;
    std::optional<std::uint64_t> loadAttemptId_;
    std::uint64_t lastLoadAttempt_ = 0;
    std::vector<concurrencykit::Continuation<void>> engineLoadContinuations_;
    bool shouldWaitForEngineToLoad_ = true;
    bool engineLoadFailed_ = false;
    bool isUnityViewReady_ = false;
    CharacterLoadPhase loadPhase_;
    std::vector<std::string> pendingEffects_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::sdk
