/*
 * Carries out conversation commands: `processConversationCommand` picks the processor by the
 * command's case and moves to the executor that case needs. Moves are looked up in a table, turned
 * into a timed sequence and played by a spawned task, while the processor keeps a single active
 * slot that it reads and changes only on its own executor. Replacing or clearing that slot cancels
 * the task in it, and a generation number lets a finished task clear the slot only if it still
 * owns it. Emotions are passed straight to the engine manager, and heartbeats are awaited until
 * their pattern is over.
 */
#include "SDK/ConversationCommandProcessors.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::sdk {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;
using Command = socket::ConversationCommand;

namespace {

struct MoveEntry {
    std::string_view action;
    rc::AnimationCommandType type;
    double timing;
};

// The single source for both lookups: `moveType` searches by action and `moveTiming` by type. An
// animation used in a sequence needs a row here, or its timing is 0 and the next command follows
// without a pause.
constexpr std::array<MoveEntry, 6> kMoves{{
    {"hello", rc::AnimationCommandType::HELLO, 5.1},
    {"listening", rc::AnimationCommandType::LISTENING, 16.9},
    {"dance_active", rc::AnimationCommandType::DANCE_ACTIVE, 22.2},
    {"dance_slow", rc::AnimationCommandType::DANCE_SLOW, 20.8},
    {"listen_vibe", rc::AnimationCommandType::LISTEN_VIBE, 27.0},
    {"listen_vibe_loop", rc::AnimationCommandType::LISTEN_VIBE_LOOP, 19.1},
}};

// A local static is built on first use, and the language makes that first use thread-safe.
const fernhollowlogger::Logger& moveLogger() {
    static const fernhollowlogger::Logger logger("Move");
    return logger;
}

// The cast drops any fraction smaller than one tick of the clock.
ck::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

std::optional<rc::AnimationCommandType> moveType(std::string_view action) noexcept {
    for (const auto& entry : kMoves) {
        if (entry.action == action) return entry.type;
    }
    return std::nullopt;
}

double moveTiming(rc::AnimationCommandType type) noexcept {
    for (const auto& entry : kMoves) {
        if (entry.type == type) return entry.timing;
    }
    return 0;
}

std::optional<MoveCommandSequence> moveSequence(const std::string& action, std::int64_t count) {
    const auto type = moveType(action);
    if (!type) return std::nullopt;
    // Clamping comes before the conversion to an unsigned size, so a negative count can't turn
    // into a huge one: -3 gives 1 copy and 40 gives 16. Sixteen copies of "hello" last 16 × 5.1 =
    // 81.6 seconds.
    const auto copies = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, kMaxMoveRepeats));
    // The id is the action without the count, so "hello" three times is skipped while "hello" once
    // is still running.
    return MoveCommandSequence{action, std::vector<EnrichedAnimationCommand>(copies, {*type, moveTiming(*type)})};
}

MoveCommandSequence showAllMovesSequence() {
    using enum rc::AnimationCommandType;
    // No action in the table has this id, so it can't be mistaken for a single move. The three
    // animations take 22.2 + 16.9 + 20.8 = 59.9 seconds.
    return {"showAllMoves",
            {{DANCE_ACTIVE, moveTiming(DANCE_ACTIVE)}, {LISTENING, moveTiming(LISTENING)},
             {DANCE_SLOW, moveTiming(DANCE_SLOW)}}};
}

// The running sequence. Releasing it cancels its task; one that ended by
// itself is released quietly.
class MoveCommandProcessor::ActiveTask {
public:
    ActiveTask(MoveCommandSequence sequence, ck::TaskHandle<void> task, std::uint64_t generation)
        : sequence(std::move(sequence)), task(std::move(task)), generation(generation) {}
    // Dropping the object is how a sequence is stopped, whether it is replaced, stopped by a
    // command or released with the processor.
    ~ActiveTask() {
        if (ended) return;
        moveLogger().debug([&] { return "Invalidate command " + fernhollowlogger::untrusted(sequence.id); });
        task.cancel();
    }
    // Not copyable, since a destroyed copy would cancel the task that the other one still stands
    // for.
    ActiveTask(const ActiveTask&) = delete;
    ActiveTask& operator=(const ActiveTask&) = delete;

    MoveCommandSequence sequence;
    ck::TaskHandle<void> task;
    std::uint64_t generation;
    bool ended = false;
};

// `Token` is private, so outside code has to come through here although `std::make_shared` needs a
// public constructor. The processor is thereby owned by a `shared_ptr`, which `shared_from_this`
// requires.
std::shared_ptr<MoveCommandProcessor> MoveCommandProcessor::make(std::shared_ptr<RenderingEngineManager> manager,
                                                                 std::shared_ptr<ck::Executor> executor) {
    return std::make_shared<MoveCommandProcessor>(Token{}, std::move(manager), std::move(executor));
}

MoveCommandProcessor::MoveCommandProcessor(Token, std::shared_ptr<RenderingEngineManager> manager,
                                           std::shared_ptr<ck::Executor> executor)
    : executor_(executor ? std::move(executor)
                         : std::shared_ptr<ck::Executor>(ck::SerialExecutor::make("Move", ck::globalExecutor()))),
      renderingEngineManager_(std::move(manager)) {}

// Defined here because destroying `active_` needs the complete `ActiveTask` type, which the header
// only declares.
MoveCommandProcessor::~MoveCommandProcessor() = default;

// The strong reference is taken before the coroutine is created and is kept in its frame, so the
// processor outlives the operation even if the caller drops its own.
ck::Task<void> MoveCommandProcessor::process(Command::Move move) { return processOn(shared_from_this(), std::move(move)); }

ck::Task<void> MoveCommandProcessor::runSequence(MoveCommandSequence sequence) {
    return runSequenceOn(shared_from_this(), std::move(sequence));
}

ck::Task<std::optional<std::string>> MoveCommandProcessor::activeSequenceID() {
    auto self = shared_from_this();
    // `active_` has no lock; switching to the processor's executor first is what protects it, here
    // and in the other operations.
    co_await ck::on(self->executor_);
    if (!self->active_) co_return std::nullopt;
    co_return self->active_->sequence.id;
}

ck::Task<void> MoveCommandProcessor::processOn(std::shared_ptr<MoveCommandProcessor> self, Command::Move move) {
    co_await ck::on(self->executor_);
    if (const auto* show = std::get_if<Command::Move::show>(&move.value)) {
        auto sequence = moveSequence(show->action, show->count);
        // An unknown action is logged and leaves the running sequence alone.
        if (!sequence) {
            moveLogger().warning([&] { return "Unknown move action: " + fernhollowlogger::untrusted(show->action); });
            co_return;
        }
        co_await runSequenceOn(self, std::move(*sequence));
    } else if (std::holds_alternative<Command::Move::showAllMoves>(move.value)) {
        co_await runSequenceOn(self, showAllMovesSequence());
    } else {
        moveLogger().debug([] { return std::string("Stop moves"); });
        self->active_.reset();
    }
}

ck::Task<void> MoveCommandProcessor::runSequenceOn(std::shared_ptr<MoveCommandProcessor> self,
                                                   MoveCommandSequence sequence) {
    // Needed although `processOn` has already switched, because `runSequence` enters here
    // directly.
    co_await ck::on(self->executor_);
    if (self->active_ && self->active_->sequence.id == sequence.id) {
        moveLogger().debug([&] { return "Skip sequence " + fernhollowlogger::untrusted(sequence.id) + ". Already running"; });
        co_return;
    }
    // Gives each started sequence its own number, so that two runs with the same id can still be
    // told apart.
    const std::uint64_t generation = ++self->generation_;
    // The task receives a weak reference to the processor, so a playing sequence doesn't keep it
    // alive. It also gets its own copy of the sequence, because the original is moved into
    // `ActiveTask` below. Nothing suspends between the spawn and that assignment, so on a serial
    // executor `finished` can't run before the slot is filled.
    auto task = ck::spawn(ck::mainExecutor(), play(self, generation, sequence, self->renderingEngineManager_),
                          {.name = "move-sequence"});
    // The new sequence starts before the old one is cancelled.
    self->active_ = std::make_unique<ActiveTask>(std::move(sequence), std::move(task), generation);
}

ck::Task<void> MoveCommandProcessor::play(std::weak_ptr<MoveCommandProcessor> owner, std::uint64_t generation,
                                          MoveCommandSequence sequence,
                                          std::shared_ptr<RenderingEngineManager> manager) {
    const auto& log = moveLogger();
    log.debug([&] { return "Start sequence " + fernhollowlogger::untrusted(sequence.id); });
    for (const auto& command : sequence.commands) {
        if (ck::isCancelled()) co_return;
        log.debug([&] { return "Sequence " + fernhollowlogger::untrusted(sequence.id) + ". Start command " + rc::toString(command.type); });
        // Without an active scene, or while a character is loading, the animation is left out but
        // its time still passes, so the sequence keeps its length.
        if (manager->characterSceneIdActive() && !manager->isLoadingCharacter()) {
            manager->renderingEngine()->interruptAndPlay(command.type, true);
        }
        if (ck::isCancelled()) co_return;
        try {
            // A cancellation during the wait ends the task without calling `finished`: releasing
            // the `ActiveTask` caused it, so the slot has already been cleared or given to another
            // sequence.
            co_await ck::sleepFor(seconds(command.timing));
        } catch (const ck::CancellationError&) {
            co_return;
        }
    }
    log.debug([&] { return "Finish sequence " + fernhollowlogger::untrusted(sequence.id); });
    // If the processor is gone there is no slot left to clear.
    if (auto self = owner.lock()) co_await finished(std::move(self), generation);
}

// The generation guards against a late arrival: if sequence 1 runs out just as sequence 2 takes
// the slot, 1 doesn't match 2 and the new sequence plays on.
ck::Task<void> MoveCommandProcessor::finished(std::shared_ptr<MoveCommandProcessor> self, std::uint64_t generation) {
    co_await ck::on(self->executor_);
    // An ended sequence no longer blocks its id.
    if (self->active_ && self->active_->generation == generation) {
        // Must precede the reset: otherwise the destructor would log an invalidation and cancel
        // the very task that is running this function.
        self->active_->ended = true;
        self->active_.reset();
    }
}

std::string EmotionCommandProcessor::effectName(Command::Emotion emotion) {
    switch (emotion) {
    case Command::Emotion::curiosity: return "5";
    case Command::Emotion::shyness: return "6";
    case Command::Emotion::stress: return "9";
    case Command::Emotion::sadness: return "10";
    case Command::Emotion::frustration: return "11";
    }
    // A value outside the enumerators gets the same effect as curiosity.
    return "5";
}

// Doesn't switch executors itself; `processConversationCommand` moves to the main executor before
// calling it.
void EmotionCommandProcessor::process(Command::Emotion emotion) const {
    renderingEngineManager_->playEffect(effectName(emotion));
}

HeartbeatCommandProcessor::HeartbeatCommandProcessor(fernhollowlogger::Logger logger,
                                                     std::shared_ptr<platform::HapticsEngine> engine)
    : logger_(std::move(logger)), engine_(engine ? std::move(engine) : platform::systemHapticsEngine()) {}

platform::HapticPattern HeartbeatCommandProcessor::pattern(std::int64_t count) {
    platform::HapticPattern pattern;
    const std::int64_t beats = std::clamp<std::int64_t>(count, 0, kMaxHeartbeats);
    for (std::int64_t i = 0; i < beats; ++i) {
        // Each beat is two events 0.15 seconds apart, the second with lower values. Two beats give
        // events at 0, 0.15, 0.8 and 0.95 seconds. Multiplying by the index keeps rounding errors
        // from adding up over the beats.
        const double start = static_cast<double>(i) * kBeatInterval;
        pattern.events.push_back({start, 0.9f, 0.4f});
        pattern.events.push_back({start + 0.15, 0.6f, 0.2f});
    }
    return pattern;
}

namespace {

// Takes the logger and engine by value, so the coroutine doesn't depend on the processor that
// started it.
ck::Task<void> playHeartbeat(fernhollowlogger::Logger logger, std::shared_ptr<platform::HapticsEngine> engine,
                             std::int64_t count) {
    if (count < 0 || !engine->supportsHaptics()) co_return;
    // The same upper limit as in `pattern`, so the wait below matches what is played: a count of
    // 100 gives 30 beats and 24 seconds.
    const std::int64_t beats = std::min(count, kMaxHeartbeats);
    try {
        co_await engine->start();
        engine->play(HeartbeatCommandProcessor::pattern(beats));
        // `play` is not awaited, so this wait gives the pattern its time before the engine is
        // stopped.
        co_await ck::sleepFor(seconds(static_cast<double>(beats) * HeartbeatCommandProcessor::kBeatInterval));
        co_await engine->stop();
    } catch (const std::exception& error) {
        // A haptics error ends here in the log, so the command that asked for the heartbeat still
        // completes.
        logger.error([&] { return std::string("Haptic error: ") + error.what(); });
    }
}

}  // namespace

ck::Task<void> HeartbeatCommandProcessor::process(Command::Heartbeat heartbeat) const {
    return playHeartbeat(logger_, engine_, heartbeat.count);
}

// The command is held by value, so the pointers into it stay valid across the suspensions below.
ck::Task<void> processConversationCommand(Command command, std::shared_ptr<MoveCommandProcessor> move,
                                          EmotionCommandProcessor emotion, HeartbeatCommandProcessor heartbeat) {
    if (auto* moveCommand = std::get_if<Command::Move>(&command.value)) {
        co_await move->process(std::move(*moveCommand));
    } else if (const auto* emotionCommand = std::get_if<Command::Emotion>(&command.value)) {
        co_await ck::on(ck::mainExecutor());
        emotion.process(*emotionCommand);
    } else if (const auto* heartbeatCommand = std::get_if<Command::Heartbeat>(&command.value)) {
        co_await ck::on(ck::globalExecutor());
        // Unlike a move, which returns once started, this waits for the whole pattern.
        co_await heartbeat.process(*heartbeatCommand);
    }
    // Runs after each branch, since the branches end on different executors.
    co_await ck::on(ck::mainExecutor());
}

}  // namespace lumora::sdk
