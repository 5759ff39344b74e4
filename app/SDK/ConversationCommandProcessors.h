#pragma once

// What the voice agent's conversation commands do: a move becomes a timed
// sequence of animations played through the engine, an emotion a numbered
// scene effect, a heartbeat a haptic pattern. A session hands each command
// with one processor of each kind to processConversationCommand.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "Haptics/Haptics.h"
#include "RenderingContracts/RenderingValues.h"
#include "SDK/RenderingEngineManager.h"
#include "Socket/ConversationCommand.h"

namespace lumora::sdk {

struct EnrichedAnimationCommand {
    renderingcontracts::AnimationCommandType type = renderingcontracts::AnimationCommandType::HELLO;
    double timing = 0;  // seconds from the animation's start to the next command
    bool operator==(const EnrichedAnimationCommand&) const = default;
};

struct MoveCommandSequence {
    std::string id;  // the move's action, or "showAllMoves"
    std::vector<EnrichedAnimationCommand> commands;
    bool operator==(const MoveCommandSequence&) const = default;
};

// The animation of a move action (compared exactly, case included); none for other texts.
std::optional<renderingcontracts::AnimationCommandType> moveType(std::string_view action) noexcept;
// Seconds to wait after starting that animation.
double moveTiming(renderingcontracts::AnimationCommandType type) noexcept;
// The sequence of a `show` move: `count` copies (at least one, at most
// kMaxMoveRepeats); none for an unknown action.
std::optional<MoveCommandSequence> moveSequence(const std::string& action, std::int64_t count);
MoveCommandSequence showAllMovesSequence();

inline constexpr std::int64_t kMaxMoveRepeats = 16;
inline constexpr std::int64_t kMaxHeartbeats = 30;

// Plays move sequences one at a time: a new one replaces the running one, the
// same one while it runs is skipped. A serial actor; sequences play on the
// main executor. Releasing the processor stops its sequence.
class MoveCommandProcessor : public std::enable_shared_from_this<MoveCommandProcessor> {
    struct Token {};

public:
    // Sequences run on the clock of the task that starts them. `executor`
    // runs the processor's operations: a serial executor of its own when null.
    static std::shared_ptr<MoveCommandProcessor> make(std::shared_ptr<RenderingEngineManager> manager,
                                                      std::shared_ptr<concurrencykit::Executor> executor = nullptr);
    MoveCommandProcessor(Token, std::shared_ptr<RenderingEngineManager> manager,
                         std::shared_ptr<concurrencykit::Executor> executor);
    ~MoveCommandProcessor();
    MoveCommandProcessor(const MoveCommandProcessor&) = delete;
    MoveCommandProcessor& operator=(const MoveCommandProcessor&) = delete;

    // Returns once the sequence has started; does not wait for it to play.
    concurrencykit::Task<void> process(socket::ConversationCommand::Move move);
    // Starts the sequence unless one with the same id is running.
    concurrencykit::Task<void> runSequence(MoveCommandSequence sequence);
    // The id of the running sequence, read on the processor's executor.
    concurrencykit::Task<std::optional<std::string>> activeSequenceID();

private:
    class ActiveTask;

    static concurrencykit::Task<void> processOn(std::shared_ptr<MoveCommandProcessor> self,
                                                socket::ConversationCommand::Move move);
    static concurrencykit::Task<void> runSequenceOn(std::shared_ptr<MoveCommandProcessor> self,
                                                    MoveCommandSequence sequence);
    static concurrencykit::Task<void> play(std::weak_ptr<MoveCommandProcessor> owner, std::uint64_t generation,
                                           MoveCommandSequence sequence,
                                           std::shared_ptr<RenderingEngineManager> manager);
    static concurrencykit::Task<void> finished(std::shared_ptr<MoveCommandProcessor> self, std::uint64_t generation);

    const std::shared_ptr<concurrencykit::Executor> executor_;
    const std::shared_ptr<RenderingEngineManager> renderingEngineManager_;
    std::unique_ptr<ActiveTask> active_;
    std::uint64_t generation_ = 0;
};

// Plays an emotion's scene effect through the manager (main executor).
class EmotionCommandProcessor {
public:
    explicit EmotionCommandProcessor(std::shared_ptr<RenderingEngineManager> manager)
        : renderingEngineManager_(std::move(manager)) {}
    void process(socket::ConversationCommand::Emotion emotion) const;
    // The effect an emotion plays: "5", "6", "9", "10" or "11".
    static std::string effectName(socket::ConversationCommand::Emotion emotion);

private:
    std::shared_ptr<RenderingEngineManager> renderingEngineManager_;
};

// Plays a heartbeat on the device's haptics; returns at once where there are none.
class HeartbeatCommandProcessor {
public:
    static constexpr double kBeatInterval = 0.8;

    // The system's haptics when `engine` is null.
    explicit HeartbeatCommandProcessor(fernhollowlogger::Logger logger,
                                       std::shared_ptr<platform::HapticsEngine> engine = nullptr);
    // Any executor; returns once the pattern has played (timed on the calling task's clock).
    concurrencykit::Task<void> process(socket::ConversationCommand::Heartbeat heartbeat) const;
    // Two beats' events for each of `count` beats (0 to 30; fewer than 0: none).
    static platform::HapticPattern pattern(std::int64_t count);

private:
    fernhollowlogger::Logger logger_;
    std::shared_ptr<platform::HapticsEngine> engine_;
};

// Routes one command to its processor; ends on the main executor.
concurrencykit::Task<void> processConversationCommand(socket::ConversationCommand command,
                                                      std::shared_ptr<MoveCommandProcessor> move,
                                                      EmotionCommandProcessor emotion,
                                                      HeartbeatCommandProcessor heartbeat);

}  // namespace lumora::sdk
