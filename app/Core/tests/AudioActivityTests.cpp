// The activity feed in a process that exports the three activity entry points
// (see activity-feed-hooks.dynamic-list): the bridge finds them by name, and
// the tests read what reached them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngineCore/AudioWorker.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Activity/ActivityMusicGate.h"
#include "Core/Activity/AudioActivityController.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"

namespace {

// One block as the entry point saw it. The first sample is enough to recognise a block, because
// the tests fill each one with a single value.
struct Push {
    std::int32_t count;
    std::int32_t sampleRate;
    float first;
    bool operator==(const Push&) const = default;
};

// What the entry points were given, from whichever thread called them.
struct HookCalls {
    std::mutex mutex;
    std::vector<Push> pushes;
    std::vector<std::pair<bool, bool>> contexts;  // (playing, live)
    std::vector<bool> features;

    void clear() {
        std::lock_guard lock(mutex);
        pushes.clear();
        contexts.clear();
        features.clear();
    }
    // Returns a copy made under the lock, so a test can compare it while other threads go on
    // recording.
    template <class T>
    T read(T HookCalls::*member) {
        std::lock_guard lock(mutex);
        return this->*member;
    }
};

// Global because the C entry points carry no context argument. It outlives the single test, so the
// fixture clears it in SetUp.
HookCalls hooks;

}  // namespace

// C linkage keeps the name unmangled, which the lookup by name depends on. The first sample is
// read directly, so the block must hold at least one.
extern "C" void LumoraActivityPushAudio(const float* samples, std::int32_t count, std::int32_t sampleRate) {
    std::lock_guard lock(hooks.mutex);
    hooks.pushes.push_back({count, sampleRate, samples[0]});
}

extern "C" void LumoraActivitySetContext(bool playing, bool live) {
    std::lock_guard lock(hooks.mutex);
    hooks.contexts.emplace_back(playing, live);
}

// Repeated values are recorded too, which lets a test count how often the component was told.
extern "C" void LumoraActivitySetFeatureEnabled(bool enabled) {
    std::lock_guard lock(hooks.mutex);
    hooks.features.push_back(enabled);
}

namespace lumora::core {
namespace {

using namespace std::chrono_literals;
using audioenginecore::MicrophonePermission;
using concurrencykit::ManualExecutor;
using concurrencykit::runBlocking;
using concurrencykit::TestClock;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;

using Context = std::pair<bool, bool>;

// Both activity queues and the clock in the test's hands.
class ActivityFeedTest : public ::testing::Test {
protected:
    void SetUp() override { hooks.clear(); }

    // Nothing posted to these queues runs until the test calls settle, so a test can look at the
    // state before and after queued work.
    ActivityQueues queues() const { return {coordinatorQueue, gateQueue, clock}; }
    void settle() {
        // Work on one queue may post to the other, so the loop goes on until a pass over both runs
        // nothing. The sum makes both queues run in each pass; a short-circuiting || would skip
        // the gate queue whenever the coordinator queue had work.
        while (coordinatorQueue->runUntilIdle() + gateQueue->runUntilIdle() > 0) {
        }
    }
    // Moves time on in steps shorter than the poll interval, running what falls due.
    void elapse(concurrencykit::Clock::Duration duration) {
        // The last step is cut to what remains, so 250 ms goes by as 100, 100 and 50. Settling
        // after each step lets a poll see a clock close to its due time; one big jump would make
        // blocks look older than they were at that poll.
        for (auto left = duration; left > 0ns; left -= 100ms) {
            clock->advance(std::min<concurrencykit::Clock::Duration>(left, 100ms));
            settle();
        }
    }
    // A block of one constant value has that value's magnitude as its level, so tests can place
    // the level exactly. The defaults make 10 ms of sound: 480 samples at 48000 per second.
    void ingest(ActivityMusicCoordinator& coordinator, float value, double rate = 48000, std::size_t count = 480) {
        const std::vector<float> samples(count, value);
        coordinator.ingest(audioutils::RawAudioBuffer(rate, samples));
    }
    // Takes the lines out of the log, so each call returns just what was logged since the one
    // before.
    std::vector<std::string> activityInfo() { return log->take("activity", LogLevel::info); }
    // Gives nullopt when no context has arrived, so a test can tell silence from a context of two
    // false flags.
    std::optional<Context> lastContext() {
        auto contexts = hooks.read(&HookCalls::contexts);
        if (contexts.empty()) return std::nullopt;
        return contexts.back();
    }

    ScopedCapturingLog log{LogLevel::info};
    std::shared_ptr<ManualExecutor> coordinatorQueue = std::make_shared<ManualExecutor>("coordinator");
    std::shared_ptr<ManualExecutor> gateQueue = std::make_shared<ManualExecutor>("gate");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
};

// The rate loses its fraction and is not rounded: 44100.9 arrives as 44100. Media counts as
// playing only above a level of 0.005, and a negative sample counts by its magnitude, so -0.5 is
// loud.
TEST_F(ActivityFeedTest, ABlockIsPushedWithItsTruncatedRateAndSetsTheMediaFlag) {
    struct Case {
        float value;
        double rate;
        bool playing;
        std::int32_t pushedRate;
    };
    const Case cases[] = {
        {0.0F, 48000, false, 48000},
        {0.005F, 44100.9, false, 44100},  // exactly the threshold is silence
        {0.0051F, 16000, true, 16000},
        {-0.5F, 8000.5, true, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.value << " rate " << c.rate);
        hooks.clear();
        // A fresh coordinator for each case, so the start line and the media flag do not carry
        // over from the case before.
        auto coordinator = ActivityMusicCoordinator::make(queues());
        ingest(*coordinator, c.value, c.rate, 160);
        settle();
        EXPECT_EQ(hooks.read(&HookCalls::pushes), (std::vector<Push>{{160, c.pushedRate, c.value}}));
        EXPECT_EQ(hooks.read(&HookCalls::contexts), (std::vector<Context>{{c.playing, false}}));
        EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity system audio started source=broadcast"});
    }
}

// Blocks are counted whether or not they are pushed. The first 8 are held back while the character
// speaks, so the line at 32 reports 32 - 8 = 24 pushed and the line at 64 reports 56. Both say
// bot=N, because the speech had ended before the 32nd block came in.
TEST_F(ActivityFeedTest, EveryThirtySecondBlockIsLoggedAndTheCharactersSpeechHoldsBackPushes) {
    auto coordinator = ActivityMusicCoordinator::make(queues());
    coordinator->setLive(true);
    coordinator->setBotSpeaking(true);
    for (int i = 0; i < 8; ++i) ingest(*coordinator, 0.1F);
    settle();
    // While the character speaks nothing is pushed, but the context still follows the level.
    EXPECT_TRUE(hooks.read(&HookCalls::pushes).empty());
    EXPECT_EQ(lastContext(), Context(true, true));
    coordinator->setBotSpeaking(false);
    for (int i = 8; i < 64; ++i) ingest(*coordinator, 0.1F);
    settle();
    EXPECT_EQ(hooks.read(&HookCalls::pushes).size(), 56u);
    EXPECT_EQ(activityInfo(), (std::vector<std::string>{
                                  "activity system audio started source=broadcast",
                                  "activity system audio ingested count=32 pushed=24 rms=0.1000 playing=Y bot=N live=Y",
                                  "activity system audio ingested count=64 pushed=56 rms=0.1000 playing=Y bot=N live=Y",
                              }));
}

TEST_F(ActivityFeedTest, SystemAudioEndsWhenNoBlockCameForMoreThanASecond) {
    auto coordinator = ActivityMusicCoordinator::make(queues());
    coordinator->setLive(true);
    ingest(*coordinator, 0.2F);
    settle();
    elapse(1s);  // polls at 0.5 s and 1 s: a block exactly one second old still counts
    EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity system audio started source=broadcast"});
    EXPECT_EQ(lastContext(), Context(true, true));

    // The next poll, at 1.5 s, finds the block older than one second and ends system audio. Media
    // turns false while the call stays live.
    elapse(500ms);
    EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity system audio ended reason=stale"});
    EXPECT_EQ(lastContext(), Context(false, true));
    // Once ended, later polls stay quiet and do not log the end again.
    elapse(2s);
    EXPECT_TRUE(activityInfo().empty());

    // A block after the end counts as a new start and is logged as one.
    ingest(*coordinator, 0.2F);
    settle();
    EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity system audio started source=broadcast"});
}

TEST_F(ActivityFeedTest, LeavingTheCallClearsMediaAndStopsPolling) {
    auto coordinator = ActivityMusicCoordinator::make(queues());
    coordinator->setLive(true);
    ingest(*coordinator, 0.2F);
    settle();
    hooks.clear();
    coordinator->setLive(false);
    settle();
    // Leaving the call arrives in two steps: first the live flag drops while media still plays,
    // then media is cleared. The order of these contexts is part of what is checked.
    EXPECT_EQ(hooks.read(&HookCalls::contexts), (std::vector<Context>{{true, false}, {false, false}}));
    // No timer left means that the poll was cancelled, not merely made to do nothing.
    EXPECT_EQ(clock->pendingTimers(), 0u);
    elapse(3s);
    // The single line is the start from before the call was left. Three more seconds add no stale
    // line, since leaving had already cleared the media.
    EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity system audio started source=broadcast"});

    // Live again: system audio starts afresh and the poll runs again.
    coordinator->setLive(true);
    ingest(*coordinator, 0.2F);
    settle();
    // Long enough for the poll at 1.5 s, the first at which the block is more than one second old.
    elapse(1500ms);
    EXPECT_EQ(activityInfo(), (std::vector<std::string>{"activity system audio started source=broadcast",
                                                        "activity system audio ended reason=stale"}));
}

TEST_F(ActivityFeedTest, SwitchingTheFeatureOffTellsTheComponentEachTimeButLogsTheChangeOnce) {
    auto coordinator = ActivityMusicCoordinator::make(queues());
    coordinator->setLive(true);
    ingest(*coordinator, 0.2F);
    settle();
    (void)activityInfo();
    // Cleared here so that the checks below see just what switching the feature causes.
    hooks.clear();

    // Both calls reach the entry point at once on the calling thread, before the queue runs. The
    // log line and the context come later from the queue, and once only, because the second call
    // changes nothing there.
    coordinator->setFeatureEnabled(false);
    coordinator->setFeatureEnabled(false);
    EXPECT_EQ(hooks.read(&HookCalls::features), (std::vector<bool>{false, false}));  // before the queue runs
    settle();
    EXPECT_EQ(activityInfo(), std::vector<std::string>{"activity feature changed enabled=N source=remote-config"});
    // Switching off clears the media flag but leaves the call live.
    EXPECT_EQ(hooks.read(&HookCalls::contexts), (std::vector<Context>{{false, true}}));

    // Off: blocks are ignored and the poll does nothing.
    ingest(*coordinator, 0.2F);
    elapse(2s);
    EXPECT_TRUE(hooks.read(&HookCalls::pushes).empty());
    // Still the one context from switching off, so neither the ignored block nor the polls sent
    // another.
    EXPECT_EQ(hooks.read(&HookCalls::contexts).size(), 1u);
    EXPECT_TRUE(activityInfo().empty());

    coordinator->setFeatureEnabled(true);
    ingest(*coordinator, 0.2F);
    settle();
    EXPECT_EQ(activityInfo(), (std::vector<std::string>{"activity feature changed enabled=Y source=remote-config",
                                                        "activity system audio started source=broadcast"}));
    EXPECT_EQ(hooks.read(&HookCalls::pushes).size(), 1u);
}

// A rate must be finite and fit a 32-bit integer, because converting any other double to one is
// undefined in C++. Six bad blocks in a row give a single warning, which names the first rate,
// nan.
TEST_F(ActivityFeedTest, BlocksOutsideTheEntryPointsContractAreRefusedAndLoggedOncePerRun) {
    auto coordinator = ActivityMusicCoordinator::make(queues());
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 3e9, -3e9, 1e300}) {
        ingest(*coordinator, 0.2F, rate);
    }
    settle();
    EXPECT_TRUE(hooks.read(&HookCalls::pushes).empty());
    EXPECT_TRUE(hooks.read(&HookCalls::contexts).empty());
    EXPECT_TRUE(activityInfo().empty());  // refused blocks do not start system audio
    EXPECT_EQ(log->take("activity", LogLevel::warning),
              std::vector<std::string>{"activity system audio rejected samples=480 rate=nan"});

    // Dropping the fraction gives 2147483647, the largest 32-bit value, so this block is accepted.
    // It also ends the run of refused blocks, which is why the next bad rate is logged again.
    ingest(*coordinator, 0.2F, 2147483647.9);  // the largest rate that fits
    ingest(*coordinator, 0.2F, 3e9);
    settle();
    EXPECT_EQ(hooks.read(&HookCalls::pushes), (std::vector<Push>{{480, 2147483647, 0.2F}}));
    EXPECT_EQ(log->take("activity", LogLevel::warning),
              std::vector<std::string>{"activity system audio rejected samples=480 rate=3000000000"});
}

// The gate is open while media plays and the character is silent, and it reports changes only. Of
// the six calls, the first and the repeated setMediaPlaying(true) change nothing; the other four
// give open, closed, open, closed.
TEST_F(ActivityFeedTest, TheGateOpensOnlyForMediaWhileTheCharacterIsSilent) {
    std::vector<bool> changes;
    // The callback refers to the local vector, so changes is declared before the gate and outlives
    // it. The reports arrive through gateQueue and therefore show up after settle.
    auto gate = std::make_shared<ActivityMusicGate>([&](bool open) { changes.push_back(open); }, gateQueue);
    gate->setBotSpeaking(false);  // no change: stays closed
    gate->setMediaPlaying(true);
    gate->setMediaPlaying(true);
    gate->setBotSpeaking(true);
    gate->setBotSpeaking(false);
    gate->setMediaPlaying(false);
    settle();
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

// The output meter on a real engine over the null backend.
class AudioActivityControllerTest : public ActivityFeedTest {
protected:
    void SetUp() override {
        ActivityFeedTest::SetUp();
        // Waits until the engine is open, so a test body can attach the meter straight away.
        runBlocking(engine->open().value());
    }
    // The controller asks for the permission through a callback; here the answer is fixed for each
    // controller made.
    std::shared_ptr<AudioActivityController> make(MicrophonePermission permission) {
        return AudioActivityController::make(*engine, [permission] { return permission; },
                                             AudioActivityController::classifierFormat(), queues());
    }
    // The taps on the engine's output bus, read on the audio worker after every earlier change.
    std::vector<std::string> outputTaps() {
        std::vector<std::string> names;
        // The bus is read on the audio worker and the test thread waits for it, so names is filled
        // before it is returned.
        runBlocking(audioenginecore::AudioWorker::shared()
                        .perform([&] {
                            for (const auto& tap : engine->engine()->bus(audioengine::BusKind::output).taps) {
                                names.push_back(tap->name());
                            }
                        })
                        .value());
        return names;
    }

    std::unique_ptr<audioengine::AudioEngine> engine =
        audioengine::AudioEngineFactory::makeEngine(audioengine::AudioEngineFactory::BackendChoice::null);
    // The list expected from outputTaps when the meter is attached exactly once and nothing else
    // hangs on the bus.
    const std::vector<std::string> meter{AudioActivityController::meterName};
};

// The meter needs the feature, a live call and granted permission together. A permission that is
// still undetermined counts like a denied one.
TEST_F(AudioActivityControllerTest, TheMeterHangsOnTheOutputWhileEnabledLiveAndAllowed) {
    struct Case {
        MicrophonePermission permission;
        bool enabled;
        bool metered;
    };
    const Case cases[] = {
        {MicrophonePermission::granted, true, true},
        {MicrophonePermission::denied, true, false},
        {MicrophonePermission::undetermined, true, false},
        {MicrophonePermission::granted, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "permission " << static_cast<int>(c.permission) << " enabled " << c.enabled);
        hooks.clear();
        auto controller = make(c.permission);
        if (!c.enabled) controller->setFeatureEnabled(false);
        // Started twice to show that a repeated start adds no second meter: the list below must
        // hold exactly one name.
        controller->start();
        controller->start();
        settle();
        EXPECT_EQ(outputTaps(), c.metered ? meter : std::vector<std::string>{});
        EXPECT_EQ(lastContext(), Context(false, true));  // the call is live whatever the meter
        controller->stop();
        settle();
        EXPECT_TRUE(outputTaps().empty());
        EXPECT_EQ(lastContext(), Context(false, false));
    }
}

// The feature can change in the middle of a call: switching it off takes the meter down without a
// stop, and switching it on puts it back without another start.
TEST_F(AudioActivityControllerTest, SwitchingTheFeatureMovesTheMeterAndDestroyingTheControllerRemovesIt) {
    auto controller = make(MicrophonePermission::granted);
    controller->start();
    controller->setFeatureEnabled(false);
    EXPECT_TRUE(outputTaps().empty());
    controller->setFeatureEnabled(true);
    EXPECT_EQ(outputTaps(), meter);
    // Dropped without a stop, so the destructor path has to take the meter off the bus.
    controller.reset();
    settle();
    EXPECT_TRUE(outputTaps().empty());
}

TEST_F(AudioActivityControllerTest, TheMeterKeepsTheLevelOfTheLastOutputBlock) {
    auto controller = make(MicrophonePermission::granted);
    controller->start();
    // The test keeps the tap itself, so it can still deliver a block after the controller has
    // gone.
    std::shared_ptr<audioenginecore::AudioTap> tap;
    runBlocking(audioenginecore::AudioWorker::shared()
                    .perform([&] { tap = engine->engine()->bus(audioengine::BusKind::output).taps.at(0); })
                    .value());
    const platform::audio::AudioFormat format(platform::audio::CommonFormat::float32, 48000, 1, false);
    // The tap is driven by hand: prepared for 480 frames, then given a buffer filled with -0.25.
    // The level is a magnitude, so the controller must report 0.25.
    auto block = tap->prepare(format, 480);
    auto buffer = platform::audio::PCMBuffer::make(format, 480);
    buffer->setFrameLength(480);
    std::fill_n(buffer->floatChannel(0), 480, -0.25F);
    // Preparing the tap does not touch the level; it stays at zero until a block is delivered.
    EXPECT_EQ(controller->lastOutputLevel(), 0.0F);
    block.deliver(*buffer, {});
    EXPECT_FLOAT_EQ(controller->lastOutputLevel(), 0.25F);
    controller.reset();
    block.deliver(*buffer, {});  // a block still under way after the controller went is dropped
}

// Start and stop run on two threads, so either may win and a round may end with or without the
// meter. More than one would mean that an attach was lost track of.
TEST_F(AudioActivityControllerTest, RacingStartsAndStopsLeaveNoStrayMeter) {
    auto controller = make(MicrophonePermission::granted);
    for (int round = 0; round < 50; ++round) {
        std::thread starter([&] { controller->start(); });
        std::thread stopper([&] { controller->stop(); });
        // Both threads are joined before the taps are read, so the count is taken after both calls
        // have returned.
        starter.join();
        stopper.join();
        EXPECT_LE(outputTaps().size(), 1u);
    }
    // Whatever the last round left, one start must lead to exactly one meter and one stop to none.
    controller->start();
    EXPECT_EQ(outputTaps(), meter);  // an attach that lost its race left nothing behind
    controller->stop();
    EXPECT_TRUE(outputTaps().empty());
}

// A speech player whose events the test emits.
struct EmittingSpeechPlayer final : SpeechPlayer {
    // The playback calls below do nothing, so the speech events a call receives are just those a
    // test yields here.
    std::shared_ptr<concurrencykit::Multicast<SpeechEvent>> emitted = concurrencykit::Multicast<SpeechEvent>::make();
    concurrencykit::AsyncStream<SpeechEvent> events() override { return emitted->subscribe(); }
    void start() override {}
    void stop() override {}
    void pause() override {}
    void resume() override {}
    std::optional<SpeechEvent> interrupt() override { return std::nullopt; }
};

// Joins a real call controller to the activity feed. Speech events travel through the main
// executor and feed work through the two activity queues, so a test runs main first and then
// settles.
class CallActivityTest : public AudioActivityControllerTest {
protected:
    // GoogleTest builds the members before SetUp, so the controllers already exist when the engine
    // is opened and the main executor is put in place.
    void SetUp() override {
        AudioActivityControllerTest::SetUp();
        concurrencykit::setMainExecutor(main);
    }
    // The order matters: the call goes first, its leftover work then runs on the main executor,
    // and only after that is the executor taken away.
    void TearDown() override {
        call.reset();
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }
    // Runs the task on the test's own thread. A task that still waits for something once main is
    // idle fails the check and does not hang the test.
    void runMain(concurrencykit::Task<void> task) {
        auto handle = concurrencykit::spawn(main, std::move(task));
        main->runUntilIdle();
        ASSERT_TRUE(handle.isDone());
        handle.result();
    }

    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<EmittingSpeechPlayer> speech = std::make_shared<EmittingSpeechPlayer>();
    // Built from the engine and the queues of the base fixture, and handed to the call below;
    // members are initialised in the order they are declared, so it must stay above the call.
    std::shared_ptr<AudioActivityController> activity = make(MicrophonePermission::granted);
    // The outgoing audio goes to a callback that drops it, since these tests look at the activity
    // feed alone.
    std::shared_ptr<DefaultConversationAudioController> call = DefaultConversationAudioController::make(
        *engine, speech, makeOutgoingAudioTap(OutgoingAudio{[](std::vector<std::uint8_t>) {}}),
        [] { return MicrophonePermission::granted; }, nullptr, nullptr, activity);
};

// Starting does not yet make the call live; resume does, and it brings the meter with it. The
// speech events then decide whether blocks get through: the 0.2 block after Started is held back,
// and the 0.3 block after Interrupted is pushed.
TEST_F(CallActivityTest, TheCallTellsTheFeedWhenItIsLiveAndWhenTheCharacterSpeaks) {
    runMain(call->start());
    settle();
    EXPECT_TRUE(hooks.read(&HookCalls::contexts).empty());  // connecting is not live
    call->resume();
    settle();
    EXPECT_EQ(lastContext(), Context(false, true));
    EXPECT_EQ(outputTaps(), meter);

    speech->emitted->yield(SpeechEvent{SpeechEvent::Started{"s1"}});
    // Lets the call hear the event before the block is handed in; the other way round the block
    // would be pushed.
    main->runUntilIdle();
    ingest(activity->coordinator(), 0.2F);
    settle();
    EXPECT_TRUE(hooks.read(&HookCalls::pushes).empty());
    speech->emitted->yield(SpeechEvent{SpeechEvent::Interrupted{"s1", std::nullopt}});
    main->runUntilIdle();
    ingest(activity->coordinator(), 0.3F);
    settle();
    EXPECT_EQ(hooks.read(&HookCalls::pushes), (std::vector<Push>{{480, 48000, 0.3F}}));

    // A pause ends the live state and removes the meter, and the resume after it restores the
    // meter without another start.
    call->pause();
    settle();
    EXPECT_EQ(lastContext(), Context(false, false));
    EXPECT_TRUE(outputTaps().empty());
    call->resume();
    settle();
    EXPECT_EQ(outputTaps(), meter);

    // After the call stops, the character's speech no longer reaches the feed.
    call->stop();
    settle();
    EXPECT_TRUE(outputTaps().empty());
    speech->emitted->yield(SpeechEvent{SpeechEvent::Started{"s2"}});
    main->runUntilIdle();
    ingest(activity->coordinator(), 0.4F);
    settle();
    // The two pushes are the 0.3 block from before and the 0.4 block now. Had the second Started
    // reached the feed, the 0.4 block would have been held back and the count would be one.
    EXPECT_EQ(hooks.read(&HookCalls::pushes).size(), 2u);
}

}  // namespace
}  // namespace lumora::core
