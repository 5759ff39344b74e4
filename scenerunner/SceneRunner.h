#pragma once

// The stand-in renderer's scene logic: speaks protocol 21 over the channel
// descriptor with the host's own channel and protocol code, keeps the scene's
// visual state, and plays speech back as 100 ms audio batches paced in real
// time on its clock. Everything runs on one serial executor of its own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FaultMode.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "SceneBackend.h"

namespace lumora::renderingchannel {
template <class Outgoing, class Incoming>
class MessageChannel;
}

namespace lumora::scenerunner {

class SceneRunner : public std::enable_shared_from_this<SceneRunner> {
public:
    using Channel = renderingchannel::MessageChannel<renderingprotocol::RenderingEvent, renderingprotocol::RenderingCommand>;

    // 100 ms of speech at 24 kHz.
    static constexpr std::size_t samplesPerBatch = 2400;
    // How long a speech's first batch waits for its motion, and how often
    // the backend is asked.
    static constexpr std::chrono::milliseconds motionWaitLimit{3000};
    static constexpr std::chrono::milliseconds motionPollInterval{5};

    struct Options {
        int channelDescriptor = 3;
        std::optional<FaultMode> fault;
        std::shared_ptr<concurrencykit::Clock> clock;
        // Asked to end the process with this status (from the runner's executor).
        std::function<void(int)> exit;
    };

    static std::shared_ptr<SceneRunner> make(std::shared_ptr<SceneBackend> backend, Options options);
    ~SceneRunner();

    // Says hello and starts answering commands.
    void start();

    struct Token;
    SceneRunner(Token, std::shared_ptr<SceneBackend> backend, Options options);

private:
    struct Speech {
        std::string id;
        std::deque<std::uint8_t> pending;  // appended audio not yet played
        bool complete = false;
        bool started = false;
        bool motionAwaited = false;
        std::optional<concurrencykit::Clock::Instant> firstAppend;
    };

    concurrencykit::Task<void> run();
    concurrencykit::Task<void> handle(renderingprotocol::RenderingCommand command);
    concurrencykit::Task<void> playSpeech();
    void emit(renderingprotocol::RenderingEvent event);
    void showVisual();
    void interruptSpeech();
    void updateSettings();
    // Tells the host when the last pointer moves onto or off the figure.
    void testPointer();
    concurrencykit::Task<void> awaitMotion(std::string id, concurrencykit::Clock::Instant firstAppend);

    std::shared_ptr<SceneBackend> backend_;
    Options options_;
    std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    std::shared_ptr<Channel> channel_;
    SceneVisual visual_;
    std::optional<bool> clickThrough_;
    SceneSettings settings_;
    std::deque<Speech> speeches_;
    std::optional<concurrencykit::TaskHandle<void>> player_;
};

}  // namespace lumora::scenerunner
