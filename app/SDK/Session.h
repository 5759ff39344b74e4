#pragma once

// One conversation's use of one character. Start, speech audio, interruptions,
// commands, effects and stop run through one serial action queue, one at a
// time in the order they were asked for; an action that waits (for the main
// executor, the speech controller or the engine) holds the queue until it
// ends. Operations may be called from any thread and return at once, except
// `stop`, `terminate` and `waitIsReady`, which suspend. Engine calls are made
// on the main executor. The session's audio events are shared: every stream
// taken from `events()` gets every event produced after it was taken.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/LaunchConfig.h"
#include "SDK/AudioEvent.h"
#include "SDK/LaunchConfiguration.h"
#include "SDK/RenderingEngineManager.h"
#include "SDK/UnityConversationController.h"
#include "Socket/ConversationCommand.h"

namespace lumora::sdk {

class Session : public std::enable_shared_from_this<Session> {
    struct Token {};

public:
    // Samples per second of the speech audio a session handles.
    static constexpr double sampleRate = 24'000.0;
    using Action = std::function<concurrencykit::Task<void>()>;

    struct Executors {
        std::shared_ptr<concurrencykit::Executor> main;   // engine calls
        std::shared_ptr<concurrencykit::Executor> queue;  // the action queue's task
        std::shared_ptr<concurrencykit::Executor> controller;  // the speech controller (own serial one when null)
        std::shared_ptr<concurrencykit::Clock> clock;  // what the queue's waits sleep on (system when null)
    };

    static std::shared_ptr<Session> make(std::string id, Character character,
                                         std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig,
                                         std::shared_ptr<RenderingEngineManager> manager, Executors executors);
    Session(Token, std::string id, Character character, std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig,
            std::shared_ptr<RenderingEngineManager> manager, Executors executors);
    // Cancels the queue's task: actions not yet taken are dropped.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const noexcept { return id_; }
    const Character& character() const noexcept { return character_; }
    const std::shared_ptr<const renderingcontracts::LaunchConfig>& launchConfig() const noexcept { return launchConfig_; }
    bool isRunning() const noexcept { return isRunning_.load(); }

    concurrencykit::AsyncStream<AudioEvent> events();
    void start();
    // True once the character scene has loaded, false when its load failed or the wait was cancelled.
    concurrencykit::Task<bool> waitIsReady();
    concurrencykit::Task<void> stop(bool pause);
    concurrencykit::Task<void> terminate();
    void interrupt();
    // Tells the engine at once, not through the queue.
    void listen(bool listening);
    void executeAnimationCommand(socket::NamedConversationCommand command);
    void playEffect(std::string name);
    void append(const audioutils::RawAudioBuffer& buffer, std::string speechId);
    void markAudioDone(std::string speechId);

private:
    void enqueue(Action action);
    concurrencykit::Task<void> enqueueAndWait(Action action);
    // Runs `work` on the main executor and comes back to the caller's.
    concurrencykit::Task<void> onMain(std::function<void()> work);
    static concurrencykit::Task<void> runQueue(concurrencykit::AsyncStream<Action> actions);
    static concurrencykit::Task<void> startSequence(std::shared_ptr<Session> self);
    static concurrencykit::Task<void> stopSequence(std::shared_ptr<Session> self, bool pause);
    static concurrencykit::Task<void> endSequence(std::shared_ptr<Session> self);
    bool characterIsShown() const;

    std::shared_ptr<concurrencykit::Multicast<AudioEvent>> events_;
    std::shared_ptr<UnityConversationController> inferenceController_;
    concurrencykit::StreamContinuation<Action> publisher_;
    concurrencykit::TaskHandle<void> queueTask_;
    fernhollowlogger::Logger logger_{"session"};
    std::string id_;
    Character character_;
    std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig_;
    std::shared_ptr<RenderingEngineManager> renderingEngineManager_;
    Executors executors_;
    std::atomic<bool> isRunning_{false};
};

}  // namespace lumora::sdk
