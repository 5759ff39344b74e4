/*
 * Exercises the path of a call's audio: the controller that asks for the microphone and holds the
 * engine's buses, the tap that turns buffers into byte blocks, the broadcast that hands those
 * blocks to readers, and the monitor that reports the microphone's state. The controller tests use
 * a real engine with a scripted permission source, so a prompt stays open until the test answers
 * it. Its phases run from idle through connecting to live and paused, and stop() leads back to
 * idle. Bus changes are asynchronous, so the tests wait for the engine before reading its state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

using audioenginecore::CaptureAuthorization;
using audioenginecore::EnginePhase;
using audioenginecore::MicrophonePermission;
using concurrencykit::CancellationError;
using concurrencykit::runBlocking;
using Phase = DefaultConversationAudioController::Phase;

// Keeps the events in the order they were tracked, so tests can compare them by index.
struct RecordingAnalytics final : MicrophoneAnalyticsProtocol {
    std::vector<MicrophoneAnalytics> events;
    void track(const MicrophoneAnalytics& event) override { events.push_back(event); }
};

class ConversationAudioControllerTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        // The source is installed globally and its closures capture this fixture, so TearDown()
        // has to put the default back before the fixture is destroyed.
        audioenginecore::setMicrophonePermissionSource(
            {[this] { return authorization.load(); },
             [this](std::function<void(bool)> answer) {
                 // Stores the callback instead of calling it, which keeps the prompt open until
                 // answer() is called.
                 std::lock_guard lock(mutex);
                 ++prompts;
                 pendingAnswer = std::move(answer);
             }});
        // Waits for the open to finish, so that each test begins with an open engine.
        runBlocking(engine->open().value());
    }
    void TearDown() override {
        // The controller goes first, while the main executor, the engine and the scripted
        // permission source still exist.
        controller.reset();
        MainThreadTest::TearDown();
        audioenginecore::setMicrophonePermissionSource(audioenginecore::defaultMicrophonePermissionSource());
    }

    void makeController() {
        // Wraps a real tap factory whose blocks go to an empty sink, and counts each tap it makes.
        // The count shows how often the microphone was attached.
        OutgoingAudioTap taps{[this, real = makeOutgoingAudioTap(OutgoingAudio{[](std::vector<std::uint8_t>) {}})] {
            ++tapsMade;
            return real();
        }};
        controller = DefaultConversationAudioController::make(*engine, nullptr, taps, audioenginecore::microphonepermission::current,
                                                              analytics);
    }
    void answer(bool granted) {
        // The new authorization is set before the callback runs, so code that rereads the
        // permission on being resumed sees the answer.
        authorization = granted ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
        std::function<void(bool)> pending;
        {
            std::lock_guard lock(mutex);
            // Takes the callback out under the lock and leaves null behind, so answering twice for
            // one prompt fails the assertion below. It is called after the lock is released,
            // because a new request made from inside it would lock the same mutex again.
            pending = std::exchange(pendingAnswer, nullptr);
        }
        ASSERT_TRUE(pending);
        pending(granted);
        main->runUntilIdle();
    }
    // Whether the settled engine keeps its input (voice intents) and its output configured.
    std::pair<bool, bool> heldBuses() {
        // Reading the state at once could miss bus changes that are still queued, so two round
        // trips through the engine come first.
        runBlocking(engine->statistics());
        runBlocking(engine->statistics());
        const auto state = engine->state();
        return {state.input.format.has_value(), state.output.format.has_value()};
    }

    // Declared before the controller: members are destroyed in reverse order, so the engine
    // outlives a controller that still refers to it.
    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine();
    // Starts out authorized, so start() finishes without a prompt unless a test chooses another
    // value.
    std::atomic<CaptureAuthorization> authorization{CaptureAuthorization::authorized};
    std::mutex mutex;
    int prompts = 0;
    std::function<void(bool)> pendingAnswer;
    int tapsMade = 0;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<DefaultConversationAudioController> controller;
};

TEST_F(ConversationAudioControllerTest, TwoStartsShareOneStartupAndOnePrompt) {
    authorization = CaptureAuthorization::notDetermined;
    makeController();
    auto first = concurrencykit::spawn(main, controller->start());
    auto second = concurrencykit::spawn(main, controller->start());
    main->runUntilIdle();
    // Both starts are now waiting for the one open prompt.
    EXPECT_FALSE(first.isDone());
    controller->resume();  // before the startup completed: nothing
    EXPECT_EQ(tapsMade, 0);
    EXPECT_EQ(controller->phase(), Phase::idle);
    answer(true);
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(controller->phase(), Phase::connecting);
    // Asserted, not just expected, because the lines below index the events. Two events in total
    // mean that the second start tracked nothing of its own.
    ASSERT_EQ(analytics->events.size(), 2u);
    EXPECT_EQ(analytics->events[0], MicrophoneAnalytics(MicrophoneAnalytics::PermissionPrompt{
                                        "microphone", analytics::AnalyticsInteractionSource::inCall}));
    EXPECT_EQ(analytics->events[1],
              MicrophoneAnalytics(MicrophoneAnalytics::PermissionResult{
                  "microphone", analytics::PermissionResult::granted, analytics::AnalyticsInteractionSource::inCall}));
    EXPECT_EQ(heldBuses(), std::make_pair(true, true));  // voice intents
    EXPECT_EQ(tapsMade, 0);  // the microphone reaches the connection only once live
}

TEST_F(ConversationAudioControllerTest, StopDuringThePromptCancelsTheStartup) {
    authorization = CaptureAuthorization::notDetermined;
    makeController();
    auto starting = concurrencykit::spawn(main, controller->start());
    main->runUntilIdle();
    // Stops while the prompt is still open. The answer that follows is a grant, yet it must not
    // revive the startup: the task ends with CancellationError and no bus is held.
    controller->stop();
    answer(true);
    ASSERT_TRUE(starting.isDone());
    EXPECT_THROW(starting.result(), CancellationError);
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(heldBuses(), std::make_pair(false, false));  // no intents acquired
    // A later start begins afresh.
    run(controller->start());
    // The grant left the authorization set, so this start needs no prompt.
    EXPECT_EQ(controller->phase(), Phase::connecting);
}

TEST_F(ConversationAudioControllerTest, LivePauseAndResumeMoveTheTapAndIntents) {
    makeController();
    run(controller->start());
    // The first resume() moves the controller from connecting to live and attaches the tap.
    controller->resume();
    controller->resume();  // already live: one tap only
    EXPECT_EQ(controller->phase(), Phase::live);
    EXPECT_EQ(tapsMade, 1);

    controller->pause();
    EXPECT_EQ(controller->phase(), Phase::paused);
    // Pausing gives up input and output together. The next resume() acquires both again and makes
    // a second tap instead of reusing the first.
    EXPECT_EQ(heldBuses(), std::make_pair(false, false));
    controller->resume();
    EXPECT_EQ(controller->phase(), Phase::live);
    EXPECT_EQ(tapsMade, 2);
    EXPECT_EQ(heldBuses(), std::make_pair(true, true));

    controller->stop();
    EXPECT_EQ(controller->phase(), Phase::idle);
    EXPECT_EQ(heldBuses(), std::make_pair(false, false));
    controller->pause();  // idle: nothing
    EXPECT_EQ(controller->phase(), Phase::idle);
}

TEST_F(ConversationAudioControllerTest, PauseWhileConnectingThenResumeGoesLive) {
    makeController();
    run(controller->start());
    controller->pause();
    controller->resume();
    EXPECT_EQ(controller->phase(), Phase::live);
    // Pausing before the call was live made no tap, so the single one comes from resume().
    EXPECT_EQ(tapsMade, 1);
    EXPECT_EQ(heldBuses(), std::make_pair(true, true));
}

TEST_F(ConversationAudioControllerTest, DeniedMicrophoneGetsPlaybackOnlyAndStillAttachesTheTap) {
    authorization = CaptureAuthorization::denied;
    makeController();
    run(controller->start());
    // A denial is already an answer, so start() neither prompts nor tracks an event. It holds the
    // output bus alone.
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(heldBuses(), std::make_pair(false, true));
    controller->resume();
    EXPECT_EQ(tapsMade, 1);
    ConversationAudioMonitor monitor(*engine, audioenginecore::microphonepermission::current, nullptr);
    EXPECT_FALSE(monitor.current().input.isAvailable);
    EXPECT_EQ(monitor.current().microphone(), Microphone::denied);
}

TEST_F(ConversationAudioControllerTest, AReleasedControllerReleasesWhatItHolds) {
    makeController();
    run(controller->start());
    controller->resume();
    EXPECT_EQ(heldBuses(), std::make_pair(true, true));
    // No stop() comes first: releasing the controller must by itself give back both buses.
    controller.reset();
    EXPECT_EQ(heldBuses(), std::make_pair(false, false));
}

TEST(OutgoingAudioTests, EachBufferBecomesOneBlockOfChannelZero) {
    using namespace platform::audio;
    const AudioFormat uplink(CommonFormat::int16, 16000, 1, true);
    auto buffer = PCMBuffer::make(uplink, 1600);
    // The block covers the frames in use, not the capacity: 3 frames of 16 bits give 6 bytes,
    // although the buffer has room for 1600 frames.
    buffer->setFrameLength(3);
    auto* samples = static_cast<std::int16_t*>((*buffer->mutableBufferList())[0].data);
    samples[0] = 1;
    samples[1] = -2;
    samples[2] = 0x0102;
    // Each sample is written low byte first: -2 is 0xfffe and becomes fe ff, and 0x0102 becomes 2,
    // 1.
    EXPECT_EQ(uplinkBlock(*buffer), (std::vector<std::uint8_t>{1, 0, 0xfe, 0xff, 2, 1}));
    buffer->setFrameLength(0);
    // An empty buffer yields no block at all instead of an empty one.
    EXPECT_EQ(uplinkBlock(*buffer), std::nullopt);
}

// The composition's uplink: what the tap delivers reaches every open
// microphone sequence, only from its opening on, and a released sequence
// stops reading the broadcast.
TEST(OutgoingAudioTests, TheBroadcastCarriesTapBlocksToEachOpenedSequence) {
    using namespace platform::audio;
    using concurrencykit::testing::eventually;
    OutgoingAudioBroadcast uplink;
    EXPECT_EQ(uplink.blocks()->capacity(), 64);
    const AudioFormat format(CommonFormat::int16, 16000, 1, true);
    // Makes one tap and prepares it for the format; the test then calls deliver itself, in place
    // of the engine.
    const auto deliver = makeOutgoingAudioTap(uplink.publisher())()->prepare(format, 1600).deliver;
    auto buffer = PCMBuffer::make(format, 1600);
    // Sends a block of one frame and reuses the same buffer each time. Earlier blocks must
    // therefore keep their own bytes, as two are sent below before either is read.
    const auto send = [&](std::int16_t sample) {
        buffer->setFrameLength(1);
        static_cast<std::int16_t*>((*buffer->mutableBufferList())[0].data)[0] = sample;
        deliver(*buffer, AudioTime{});
    };

    send(7);  // nobody reads yet: dropped
    const auto link = uplink.link();
    EXPECT_EQ(link.format, pipecattransportwebsocket::uplinkFormat());
    // Held in an optional so that this sequence can be destroyed in the middle of the test.
    auto first = std::make_optional(link.transport());
    auto second = link.transport();
    // A sequence subscribes when it is opened, not at its first read, so both receive the blocks
    // sent before they call next().
    EXPECT_EQ(uplink.blocks()->subscriberCount(), 2);
    send(0x0102);
    send(-2);
    // Each sequence has its own read position: both get both blocks in order, and neither gets the
    // 7 sent before they were opened.
    for (auto* blocks : {&*first, &second}) {
        EXPECT_EQ(runBlocking(blocks->next()), (std::vector<std::uint8_t>{2, 1}));
        EXPECT_EQ(runBlocking(blocks->next()), (std::vector<std::uint8_t>{0xfe, 0xff}));
    }

    first.reset();
    // The subscriber count may drop a moment after the release, so the test polls for it.
    EXPECT_TRUE(eventually([&] { return uplink.blocks()->subscriberCount() == 1; }));
    send(3);
    EXPECT_EQ(runBlocking(second.next()), (std::vector<std::uint8_t>{3, 0}));
}

TEST(ConversationAudioMonitorTests, ActivationRereadsThePermissionAndRepeatsAreDropped) {
    auto engine = audioengine::AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    std::atomic<MicrophonePermission> permission{MicrophonePermission::granted};
    auto activation = std::make_shared<platform::ApplicationActivationRelay>();
    ConversationAudioMonitor monitor(*engine, [&] { return permission.load(); }, activation);
    auto states = monitor();
    const auto first = runBlocking(states.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->input.permission, MicrophonePermission::granted);
    activation->notifyBecameActive();  // nothing changed: dropped
    // The changed value is noticed at the next activation, when the monitor reads the permission
    // again.
    permission = MicrophonePermission::denied;
    activation->notifyBecameActive();
    const auto second = runBlocking(states.next());
    ASSERT_TRUE(second);
    // Had the unchanged activation produced a state, this read would have returned "granted" once
    // more.
    EXPECT_EQ(second->input.permission, MicrophonePermission::denied);
    EXPECT_EQ(second->microphone(), Microphone::denied);
}

}  // namespace
}  // namespace lumora::core
