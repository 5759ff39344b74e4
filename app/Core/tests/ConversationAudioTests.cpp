/*
 * Covers what the user sees and controls of a call's audio: the state derived from engine and
 * permission, the mute controller, and the opening of the engine at launch. The state tests are a
 * plain table without a running engine. The mute tests change a real engine and wait for its queue
 * before reading the result, since a mute reaches the published state later than the call that
 * made it. Release is tested with the engine alive and with it already destroyed.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/AudioBootstrap.h"
#include "Core/Conversation/ConversationAudioState.h"
#include "Core/Conversation/ConversationMuteController.h"

namespace lumora::core {
namespace {

using audioenginecore::EnginePauseReason;
using audioenginecore::EnginePhase;
using audioenginecore::EngineState;
using audioenginecore::MicrophonePermission;
using concurrencykit::runBlocking;

TEST(ConversationAudioStateTests, DerivesTheUsersViewOfTheEngine) {
    // The nested braces of an expected state read as input permission, availability and mute, then
    // output mute, then whether the call is interrupted.
    struct Case {
        const char* name;
        MicrophonePermission permission;
        bool inputAvailable, inputEnabled, outputMuted;
        EnginePhase phase;
        ConversationAudioState expected;
        Microphone microphone;
    };
    const auto interrupted = EnginePhase::paused(EnginePauseReason::interruption);
    const auto servicesLost = EnginePhase::paused(EnginePauseReason::mediaServicesLost);
    using P = MicrophonePermission;
    // Input counts as available when the bus is available and the permission is granted, so a
    // denied or undetermined permission turns true into false. The microphone value checks denial
    // first, then mute, and is otherwise active, even with the bus unavailable. Of the phases
    // listed, a pause with the interruption reason is the one that sets the last flag.
    const std::vector<Case> cases = {
        {"granted and available", P::granted, true, true, false, EnginePhase::active(), {{P::granted, true, false}, {false}, false},
         Microphone::active},
        {"granted, bus unavailable", P::granted, false, true, false, EnginePhase::active(),
         {{P::granted, false, false}, {false}, false}, Microphone::active},
        {"denied, bus available, input enabled", P::denied, true, true, false, EnginePhase::active(),
         {{P::denied, false, false}, {false}, false}, Microphone::denied},
        {"denied wins over muted", P::denied, true, false, false, EnginePhase::active(),
         {{P::denied, false, true}, {false}, false}, Microphone::denied},
        {"undetermined never shows denied", P::undetermined, true, true, false, EnginePhase::dormant(),
         {{P::undetermined, false, false}, {false}, false}, Microphone::active},
        {"input disabled is muted", P::granted, true, false, true, interrupted, {{P::granted, true, true}, {true}, true},
         Microphone::muted},
        {"media services lost is no interruption", P::granted, true, true, false, servicesLost,
         {{P::granted, true, false}, {false}, false}, Microphone::active},
        {"stopped is no interruption", P::granted, true, true, false, EnginePhase::stopped(),
         {{P::granted, true, false}, {false}, false}, Microphone::active},
    };
    for (const auto& c : cases) {
        EngineState engine;
        engine.phase = c.phase;
        engine.input.isAvailable = c.inputAvailable;
        engine.input.isEnabled = c.inputEnabled;
        engine.output.isMuted = c.outputMuted;
        const auto state = ConversationAudioState::of(engine, c.permission);
        EXPECT_EQ(state, c.expected) << c.name;
        EXPECT_EQ(state.microphone(), c.microphone) << c.name;
    }
    ConversationAudioState a, b;
    // All other fields keep their defaults, so the difference can come from this one alone.
    b.output.isMuted = true;
    EXPECT_NE(a, b);  // the output mute alone tells states apart
}

class ConversationMuteTest : public ::testing::Test {
protected:
    void SetUp() override { runBlocking(engine->open().value()); }
    // Waits for every queued bus change to reach the published state.
    EngineState settled() {
        runBlocking(engine->statistics());
        runBlocking(engine->statistics());
        return engine->state();
    }

    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine();
};

TEST_F(ConversationMuteTest, StartMutesTheMicrophoneOnce) {
    ConversationMuteController mutes(*engine);
    mutes.start();
    // The second start() must not stack another mute on the first, or the single toggle below
    // would leave the microphone off.
    mutes.start();
    EXPECT_TRUE(mutes.isInputMuted());
    // The controller reports its mute at once, while the engine's input is checked after its queue
    // has settled.
    EXPECT_FALSE(settled().input.isEnabled);
    mutes.toggleInputMute();  // one token: one toggle unmutes
    EXPECT_FALSE(mutes.isInputMuted());
    EXPECT_TRUE(settled().input.isEnabled);
}

TEST_F(ConversationMuteTest, TogglesMoveEachMuteBackAndForth) {
    ConversationMuteController mutes(*engine);
    // Without start() the microphone begins unmuted, so the first toggle mutes it.
    mutes.toggleInputMute();
    EXPECT_FALSE(settled().input.isEnabled);
    mutes.toggleInputMute();
    EXPECT_TRUE(settled().input.isEnabled);
    EXPECT_FALSE(mutes.isInputMuted());

    mutes.toggleOutputMute();
    EXPECT_TRUE(settled().output.isMuted);
    mutes.toggleOutputMute();
    EXPECT_FALSE(settled().output.isMuted);
    EXPECT_FALSE(mutes.isOutputMuted());
}

TEST_F(ConversationMuteTest, AReleasedControllerLeavesBothUnmuted) {
    {
        // The inner scope destroys the controller while both mutes are held and the engine is
        // still open.
        ConversationMuteController mutes(*engine);
        mutes.start();
        mutes.toggleOutputMute();
        const auto muted = settled();
        EXPECT_FALSE(muted.input.isEnabled);
        EXPECT_TRUE(muted.output.isMuted);
    }
    // The release is queued like other bus changes, so the state is read after settling again.
    const auto after = settled();
    EXPECT_TRUE(after.input.isEnabled);
    EXPECT_FALSE(after.output.isMuted);
}

TEST_F(ConversationMuteTest, InputMutesFollowTheInputBusWithoutRepeats) {
    ConversationMuteController mutes(*engine);
    // Opened before the first change, so that the initial value and the later ones arrive in
    // order.
    auto reader = mutes.inputMutes();
    EXPECT_EQ(runBlocking(reader.next()), false);  // the current state first
    mutes.start();
    EXPECT_EQ(runBlocking(reader.next()), true);
    mutes.toggleOutputMute();  // another bus changes: no new input value
    // Lets the output change be published before the input is toggled. If it had caused a repeat,
    // the next value read would be true instead of false.
    settled();
    mutes.toggleInputMute();
    EXPECT_EQ(runBlocking(reader.next()), false);
}

// A call still winding down may release the shared controller after the
// engine is gone: its mutes then touch nothing of the engine. The engine's
// storage is wiped once it is destroyed, so any late use of it fails.
TEST(ConversationMuteLifetime, AControllerReleasedAfterItsEngineTouchesNothingOfIt) {
    using namespace std::chrono_literals;
    // Raw storage lets the test end the engine's life while the memory itself remains valid, so it
    // can be wiped and a late access meets zeros instead of plausible old values.
    alignas(audioengine::AudioEngine) std::byte storage[sizeof(audioengine::AudioEngine)];
    auto* engine = new (storage) audioengine::AudioEngine(audioengine::BusKind::output, 100ms, 100ms, 16);
    runBlocking(engine->open().value());
    auto mutes = std::make_unique<ConversationMuteController>(*engine);
    // Both mutes are held from here on, so the release at the end has something to give back.
    mutes->start();
    mutes->toggleOutputMute();
    runBlocking(engine->close().value());
    // An object made by placement new is ended by calling its destructor. The close was awaited
    // first, so the engine is shut down by then.
    engine->~AudioEngine();
    std::memset(storage, 0, sizeof(storage));
    mutes.reset();
    // Whatever the release queued has run.
    runBlocking(audioengine::AudioWorker::shared().submit([] {}).value());
}

TEST(AudioBootstrapTests, OpensTheEngineAtLaunchWithoutWaiting) {
    AudioComposition composition;
    // Making the composition doesn't open the engine; the bootstrap does that.
    EXPECT_EQ(composition.engine->state().phase, EnginePhase::stopped());
    // Subscribed before the start, so the change to dormant can't slip past the reader.
    auto states = composition.engine->states();
    {
        AudioBootstrap bootstrap(*composition.engine);
        bootstrap.start();
        bootstrap.start();  // replaces the plugin, opens again: harmless
        // start() returns without the engine being open, so the loop reads past intermediate
        // phases until dormant arrives. If the stream ends first, the assertion fails the test
        // instead of looping on.
        for (;;) {
            auto state = runBlocking(states.next());
            ASSERT_TRUE(state);
            if (state->phase == EnginePhase::dormant()) break;
        }
    }
    // Closed after the bootstrap is gone and awaited while the composition still owns the engine.
    runBlocking(composition.engine->close().value());
}

}  // namespace
}  // namespace lumora::core
