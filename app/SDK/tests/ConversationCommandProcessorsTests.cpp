/*
 * Checks how conversation commands become timed character moves, effects and haptic beats. The
 * move and heartbeat tests start a process call, advance the fixture's clock by hand and compare
 * the engine's or haptics' recorded calls, and often the log lines, with the expected ones. Times
 * are probed just before and exactly at a boundary, so a sequence that runs early or late fails.
 * The engine's record is emptied each time it is taken, so every expectation covers only what
 * happened since the last one. The last test exercises the atomic wrapper with real threads.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "SDK/Atomic.h"
#include "SDK/ConversationCommandProcessors.h"
#include "SDK/tests/SDKTestFixture.h"

namespace lumora::sdk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ev = renderingcontracts::renderingevent;
using Command = socket::ConversationCommand;
using Type = renderingcontracts::AnimationCommandType;
using std::chrono::milliseconds;

// Wraps an action in the nested variant that a move command holds; the action text is not checked
// here, so unknown names can be sent too.
Command::Move show(std::string action, std::int64_t count = 1) { return {Command::Move::show{std::move(action), count}}; }

TEST(MoveTableTest, ActionsCountsAndTheFixedSequence) {
    // An empty `commands` means that no sequence is expected; `type` is then only a filler.
    struct Case {
        std::string action;
        std::int64_t count;
        std::optional<std::size_t> commands;
        Type type;
    };
    // Counts are held between 1 and 16: 0 and -4 give one command, 1000000 gives sixteen. Names
    // match by exact case, so "Hello" and the empty name give no sequence.
    const std::vector<Case> cases = {
        {"dance_active", 3, 3, Type::DANCE_ACTIVE}, {"dance_active", 0, 1, Type::DANCE_ACTIVE},
        {"hello", -4, 1, Type::HELLO},              {"listen_vibe_loop", 1000000, 16, Type::LISTEN_VIBE_LOOP},
        {"Hello", 1, std::nullopt, Type::HELLO},    {"", 1, std::nullopt, Type::HELLO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " x" + std::to_string(c.count));
        auto sequence = moveSequence(c.action, c.count);
        // An assertion rather than an expectation, because the code below dereferences both
        // optionals.
        ASSERT_EQ(sequence.has_value(), c.commands.has_value());
        if (!sequence) continue;
        EXPECT_EQ(sequence->id, c.action);
        // The expected list repeats one command: "dance_active" with 3 is three DANCE_ACTIVE
        // entries, each with that type's timing.
        EXPECT_EQ(sequence->commands,
                  std::vector<EnrichedAnimationCommand>(*c.commands, {c.type, moveTiming(c.type)}));
    }
    // Timings are in seconds; the sequence test below advances 22,200 milliseconds for the 22.2
    // here.
    EXPECT_EQ(moveTiming(Type::DANCE_ACTIVE), 22.2);
    EXPECT_EQ(moveTiming(Type::LISTEN_VIBE), 27.0);
    EXPECT_EQ(showAllMovesSequence(),
              (MoveCommandSequence{"showAllMoves",
                                   {{Type::DANCE_ACTIVE, 22.2}, {Type::LISTENING, 16.9}, {Type::DANCE_SLOW, 20.8}}}));
}

class MoveCommandProcessorTest : public SDKTest {
protected:
    // The base runs first because the processor is built from the fixture's manager and actor. The
    // load and its event leave character "7" ready, and taking the calls discards the load, so
    // tests see only their own moves.
    void SetUp() override {
        SDKTest::SetUp();
        processor = MoveCommandProcessor::make(manager, actor);
        manager->loadCharacter("7", nullptr);
        send(ev::CharacterLoaded{"7"});
        engine->takeCalls();
    }
    // The processor goes before the base tears down what it was built from. A test that has
    // already released it is fine, since resetting a null pointer does nothing.
    void TearDown() override {
        processor.reset();
        SDKTest::TearDown();
    }
    std::vector<std::string> moveLines() {
        std::vector<std::string> lines;
        for (const auto& line : log->lines()) {
            // Keeps only the move logger's lines and cuts the six characters of the prefix.
            if (line.starts_with("Move: ")) lines.push_back(line.substr(6));
        }
        return lines;
    }
    void process(Command::Move move) {
        // The call must be done at once although the sequence goes on for seconds; a process that
        // waited for the end would hold up the next command.
        auto handle = start(processor->process(std::move(move)));
        EXPECT_TRUE(handle.isDone()) << "returns once the sequence started";
    }

    std::shared_ptr<MoveCommandProcessor> processor;
};

TEST_F(MoveCommandProcessorTest, ASequencePlaysItsCommandsAtTheirTimesAndThenFreesItsId) {
    process({Command::Move::showAllMoves{}});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play DANCE_ACTIVE ultimate"));
    // One millisecond short of 22.2 seconds nothing may play; the next millisecond brings the
    // second command.
    advance(milliseconds(22'199));
    EXPECT_THAT(engine->takeCalls(), IsEmpty());
    advance(milliseconds(1));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play LISTENING ultimate"));
    advance(milliseconds(16'900));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play DANCE_SLOW ultimate"));
    EXPECT_EQ(start(processor->activeSequenceID()).result(), "showAllMoves");
    // The last command also keeps its full time: the id is freed after 22.2 + 16.9 + 20.8 = 59.9
    // seconds, not when DANCE_SLOW begins.
    advance(milliseconds(20'800));
    EXPECT_EQ(start(processor->activeSequenceID()).result(), std::nullopt) << "an ended sequence frees its id";
    // The same id starts again now, whereas during the run it would have been skipped.
    process({Command::Move::showAllMoves{}});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play DANCE_ACTIVE ultimate"));
    EXPECT_THAT(moveLines(), ElementsAre("Start sequence showAllMoves", "Sequence showAllMoves. Start command DANCE_ACTIVE",
                                         "Sequence showAllMoves. Start command LISTENING",
                                         "Sequence showAllMoves. Start command DANCE_SLOW", "Finish sequence showAllMoves",
                                         "Start sequence showAllMoves",
                                         "Sequence showAllMoves. Start command DANCE_ACTIVE"));
}

TEST_F(MoveCommandProcessorTest, TheSameMoveIsSkippedAndAnotherReplacesIt) {
    process(show("dance_slow", 2));
    // Sameness goes by the id alone: this count of 1 differs from the running 2 and is skipped all
    // the same.
    process(show("dance_slow"));
    // An unknown action is only logged and leaves the running sequence in place; the valid "hello"
    // after it does the replacing.
    process(show("Hello"));
    process(show("hello"));
    advance(milliseconds(20'800));  // the replaced sequence's second command never plays
    advance(milliseconds(5'100));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play DANCE_SLOW ultimate", "play HELLO ultimate"));
    EXPECT_THAT(moveLines(), ElementsAre("Start sequence dance_slow", "Sequence dance_slow. Start command DANCE_SLOW",
                                         "Skip sequence dance_slow. Already running", "Unknown move action: Hello",
                                         "Invalidate command dance_slow", "Start sequence hello",
                                         "Sequence hello. Start command HELLO", "Finish sequence hello"));
    // Neither the replaced sequence nor the finished one leaves a timer behind.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(MoveCommandProcessorTest, StopMoveEndsTheSequenceAndWithoutOneOnlyLogs) {
    // With nothing running, the stop is logged but no "Invalidate" line follows.
    process({Command::Move::stopMove{}});
    EXPECT_THAT(moveLines(), ElementsAre("Stop moves"));
    process(show("listening", 3));
    process({Command::Move::stopMove{}});
    // Three LISTENING commands take 3 x 16.9 = 50.7 seconds, so two minutes would reveal any that
    // survived the stop.
    advance(std::chrono::minutes(2));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play LISTENING ultimate"));
    EXPECT_THAT(moveLines(), ElementsAre("Stop moves", "Start sequence listening",
                                         "Sequence listening. Start command LISTENING", "Stop moves",
                                         "Invalidate command listening"));
}

TEST_F(MoveCommandProcessorTest, WithoutAReadyCharacterTheSequenceOnlyKeepsItsTime) {
    // Loading "8" makes the character unready again. The first HELLO falls due at 0 and is lost,
    // not postponed; the second falls due at 5.1 seconds, after the load at 5.0, and is the one
    // that plays.
    manager->loadCharacter("8", nullptr);
    settle();
    engine->takeCalls();
    process(show("hello", 2));
    advance(milliseconds(5'000));
    send(ev::CharacterLoaded{"8"});
    advance(milliseconds(100));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play HELLO ultimate"));
}

TEST_F(MoveCommandProcessorTest, ReleasingTheProcessorStopsItsSequence) {
    process(show("dance_active", 2));
    // The test drops its reference while the second command is still due at 22.2 seconds; the
    // minute that follows shows that it never plays.
    processor.reset();
    settle();
    advance(std::chrono::minutes(1));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play DANCE_ACTIVE ultimate"));
    EXPECT_THAT(moveLines().back(), "Invalidate command dance_active");
}

TEST_F(SDKTest, EmotionsPlayTheirEffectsOnceTheCharacterIsReady) {
    const std::vector<std::pair<Command::Emotion, std::string>> table = {
        {Command::Emotion::curiosity, "5"}, {Command::Emotion::shyness, "6"}, {Command::Emotion::stress, "9"},
        {Command::Emotion::sadness, "10"},  {Command::Emotion::frustration, "11"},
    };
    for (const auto& [emotion, name] : table) EXPECT_EQ(EmotionCommandProcessor::effectName(emotion), name);

    auto move = MoveCommandProcessor::make(manager, actor);
    auto haptics = std::make_shared<platform::InMemoryHapticsEngine>();
    const HeartbeatCommandProcessor heartbeat(fernhollowlogger::Logger("Haptic"), haptics);
    manager->loadCharacter("7", nullptr);
    // The command returns while the character still loads, and its effect is held: the engine has
    // seen only the load. Effect "10" follows once the character is loaded, unlike a move, whose
    // missed command is lost.
    auto routed = start(processConversationCommand({Command::Emotion::sadness}, move, EmotionCommandProcessor(manager),
                                                   heartbeat));
    ASSERT_TRUE(routed.isDone());
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7"));
    send(ev::CharacterLoaded{"7"});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("effect 10"));

    // The same routing function sends a move to the move processor, whose play call comes at once.
    start(processConversationCommand({show("hello")}, move, EmotionCommandProcessor(manager), heartbeat));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("play HELLO ultimate"));
}

class HeartbeatTest : public SDKTest {
protected:
    // Declared before the processor because members are initialized in this order and the
    // processor takes this engine.
    std::shared_ptr<platform::InMemoryHapticsEngine> haptics = std::make_shared<platform::InMemoryHapticsEngine>();
    HeartbeatCommandProcessor heartbeat{fernhollowlogger::Logger("Haptic"), haptics};
};

TEST_F(HeartbeatTest, APatternOfTwoEventsABeatPlaysForItsLength) {
    auto playing = start(heartbeat.process({3}));
    ASSERT_EQ(haptics->played().size(), 1u);
    // Beats begin 0.8 seconds apart, each with a strong event and a weaker one 0.15 seconds later;
    // three beats make six events.
    EXPECT_EQ(haptics->played()[0].events,
              (std::vector<platform::HapticEvent>{{0, 0.9f, 0.4f},
                                                  {0.15, 0.6f, 0.2f},
                                                  {0.8, 0.9f, 0.4f},
                                                  {0.8 + 0.15, 0.6f, 0.2f},
                                                  {1.6, 0.9f, 0.4f},
                                                  {1.6 + 0.15, 0.6f, 0.2f}}));
    // The length is 3 x 0.8 = 2.4 seconds, counted to the end of the last beat and not to its last
    // event at 1.75. The engine is stopped exactly then.
    advance(milliseconds(2'399));
    EXPECT_EQ(haptics->stops(), 0);
    advance(milliseconds(1));
    EXPECT_TRUE(playing.isDone());
    EXPECT_EQ(haptics->stops(), 1);
}

TEST_F(HeartbeatTest, CountsOutsideZeroToThirty) {
    EXPECT_TRUE(start(heartbeat.process({-2})).isDone());
    EXPECT_EQ(haptics->starts(), 0) << "a negative count plays nothing";
    EXPECT_THAT(HeartbeatCommandProcessor::pattern(0).events, IsEmpty());
    // The count is capped at 30, which gives 30 x 2 = 60 events and 30 x 0.8 = 24 seconds of play.
    EXPECT_EQ(HeartbeatCommandProcessor::pattern(1000).events.size(), 60u);
    auto playing = start(heartbeat.process({1000}));
    advance(std::chrono::seconds(24));
    EXPECT_TRUE(playing.isDone()) << "thirty beats at the most";
}

TEST_F(HeartbeatTest, FailuresAreLoggedAndUnsupportedHardwareDoesNothing) {
    haptics->failNextStart("engine busy");
    // A failed start is logged and ends the call at once, without waiting out the pattern or
    // passing the error on.
    EXPECT_TRUE(start(heartbeat.process({2})).isDone());
    EXPECT_EQ(log->lines(), std::vector<std::string>{"Haptic: Haptic error: engine busy"});

    // Built without an engine, the processor finishes at once and adds no log line, so the count
    // stays at the one from the failure above.
    const HeartbeatCommandProcessor system(fernhollowlogger::Logger("Haptic"));
    EXPECT_TRUE(start(system.process({2})).isDone());
    EXPECT_EQ(log->lines().size(), 1u);
}

TEST(AtomicTest, UpdatesFromManyThreadsAreNotLost) {
    Atomic<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The whole read, increment and write happens inside mutate. Were updates lost between
            // threads, the total would fall short of 4 x 1000.
            for (int i = 0; i < 1000; ++i) counter.mutate([](int& value) { ++value; });
        });
    }
    // Joined before the value is read, and because destroying a thread that is still joinable ends
    // the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.value(), 4000);
}

}  // namespace
}  // namespace lumora::sdk::testing
