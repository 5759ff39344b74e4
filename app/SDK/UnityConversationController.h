#pragma once

// Carries a conversation's speech between the session and the renderer: the
// agent's audio blocks and completions go to the engine while a character is
// loaded (the rest of an interrupted speech is dropped), and the engine's
// speech events come back as AudioEvent values for the session's handler.
// A serial actor: its operations run one at a time on its own executor and
// interleave only where they wait; engine calls happen on the main executor.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/GenerationSettings.h"
#include "SDK/AudioEvent.h"
#include "SDK/RenderingEngineManager.h"

namespace lumora::sdk {

class UnityConversationController : public std::enable_shared_from_this<UnityConversationController> {
    struct Token {};

public:
    // Called on the controller's executor, in event order.
    using EventHandler = std::function<void(const AudioEvent&)>;

    // How often a block waiting for the character's view looks again.
    static constexpr std::chrono::milliseconds kViewPollInterval{100};

    // The wait for the view sleeps on the calling task's clock. `executor`
    // runs the controller's operations: a serial executor of its own when null.
    static std::shared_ptr<UnityConversationController> make(std::shared_ptr<RenderingEngineManager> manager,
                                                             fernhollowlogger::Logger logger,
                                                             std::shared_ptr<concurrencykit::Executor> executor = nullptr);
    UnityConversationController(Token, std::shared_ptr<RenderingEngineManager> manager, fernhollowlogger::Logger logger,
                                std::shared_ptr<concurrencykit::Executor> executor);
    ~UnityConversationController();
    UnityConversationController(const UnityConversationController&) = delete;
    UnityConversationController& operator=(const UnityConversationController&) = delete;

    // Keeps the handler, follows the engine's events from now on (replacing
    // an earlier subscription) and passes the settings to the engine.
    concurrencykit::Task<void> start(std::string sceneIndex, renderingcontracts::GenerationSettings generationSettings,
                                     EventHandler eventHandler);
    // Stops following the events, forgets the speech ids and the handler.
    concurrencykit::Task<void> stop();
    // One block of the agent's speech. While a character loads it is held
    // until the view is ready (or the load ends, or stop() runs, or the
    // calling task is cancelled: then it is dropped).
    concurrencykit::Task<void> addAudioDelta(std::string speechID, std::vector<float> samples);
    // The speech's audio is complete.
    concurrencykit::Task<void> processAudioDone(std::string speechID);
    // Stops the renderer's inference and drops what still comes of the current speech.
    concurrencykit::Task<void> interruptInference();

    // Read on the controller's executor (for tests and diagnostics).
    concurrencykit::Task<std::optional<std::string>> currentSpeechID();
    concurrencykit::Task<std::optional<std::string>> interruptedSpeechID();

    const std::shared_ptr<concurrencykit::Executor>& executor() const noexcept { return executor_; }

private:
    static concurrencykit::Task<void> startOn(std::shared_ptr<UnityConversationController> self, std::string sceneIndex,
                                              renderingcontracts::GenerationSettings settings, EventHandler handler);
    static concurrencykit::Task<void> stopOn(std::shared_ptr<UnityConversationController> self);
    static concurrencykit::Task<void> addAudioDeltaOn(std::shared_ptr<UnityConversationController> self,
                                                      std::string speechID, std::vector<float> samples);
    static concurrencykit::Task<void> processAudioDoneOn(std::shared_ptr<UnityConversationController> self,
                                                         std::string speechID);
    static concurrencykit::Task<void> interruptOn(std::shared_ptr<UnityConversationController> self);
    // True when the view is ready or nothing loads; false when the wait was
    // given up (stop() ran or the calling task was cancelled).
    static concurrencykit::Task<bool> waitForView(std::shared_ptr<UnityConversationController> self);

    void handle(const renderingcontracts::RenderingEvent& event);

    const std::shared_ptr<concurrencykit::Executor> executor_;
    const std::shared_ptr<RenderingEngineManager> renderingEngineManager_;
    const fernhollowlogger::Logger logger_;

    EventHandler eventHandler_;
    concurrencykit::TaskHandle<void> stream_;
    std::optional<std::string> currentSpeechID_;
    std::optional<std::string> interruptedSpeechID_;
    std::uint64_t stops_ = 0;  // waits for the view end when this moves
};

}  // namespace lumora::sdk
