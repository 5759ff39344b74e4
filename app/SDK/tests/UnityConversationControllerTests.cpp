/*
 * Drives a UnityConversationController through the fixture's engine, manager, clock and actor, and
 * checks both directions of a conversation. Audio given to the controller shows up in the engine's
 * call record, while renderer events come back as audio events in `heard`. takeCalls() empties
 * that record, so an expected list holds just the calls since the previous take. Waits are tested
 * by moving the clock in poll intervals, and the controller's log lines show which calls were
 * dropped.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "SDK/UnityConversationController.h"
#include "SDK/tests/SDKTestFixture.h"

namespace lumora::sdk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ev = renderingcontracts::renderingevent;
namespace ae = audioevent;

class UnityConversationControllerTest : public SDKTest {
protected:
    void SetUp() override {
        SDKTest::SetUp();
        controller = UnityConversationController::make(manager, fernhollowlogger::Logger("unity.conversation"), actor);
    }
    void TearDown() override {
        // The controller was built on the fixture's manager and actor, so it is let go before they
        // are torn down.
        controller.reset();
        SDKTest::TearDown();
    }

    void startController() {
        start(controller->start("9", {}, [this](const AudioEvent& event) {
            // Events must arrive on the actor the controller was made with, not on the sender's
            // thread.
            EXPECT_TRUE(actor->isCurrent());
            heard.push_back(event);
        }));
    }
    void readyCharacter() {
        manager->loadCharacter("7", nullptr);
        send(ev::CharacterLoaded{"7"});
        // Discards the calls made by the load, so that a test's next expected list starts empty.
        engine->takeCalls();
    }
    std::vector<std::string> controllerLines() {
        std::vector<std::string> lines;
        for (const auto& line : log->lines()) {
            // The logger's name has 18 characters and ": " has two, hence 20. Renaming the logger
            // in SetUp() means changing both the prefix and the count.
            if (line.starts_with("unity.conversation: ")) lines.push_back(line.substr(20));
        }
        return lines;
    }

    std::shared_ptr<UnityConversationController> controller;
    std::vector<AudioEvent> heard;
};

TEST_F(UnityConversationControllerTest, RendererSpeechEventsBecomeAudioEventsOfTheCurrentSpeech) {
    startController();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("settings")) << "passed on with no character loaded";
    send(ev::InferenceAudioReady{{0.1f}, true});
    EXPECT_THAT(heard, IsEmpty()) << "no speech is current yet";

    readyCharacter();
    // This call makes "a" the current speech, which the audio batches below are credited to. The 3
    // in the engine's call is the number of samples.
    start(controller->addAudioDelta("a", {1, 2, 3}));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append a 3"));
    send(ev::InferenceAudioReady{{0.5f, 0.25f}, true});
    send(ev::InferenceAudioReady{{0.75f}, false});
    // Completed and interrupted events keep the identifier they arrive with, here "x" and "y",
    // even though "a" is current. EngineAudioIsComplete adds neither an audio event nor a log
    // line.
    send(ev::CharacterSpeechIsCompleted{"x"});
    send(ev::CharacterSpeechInterrupted{"y"});
    send(ev::EngineAudioIsComplete{"a"});
    EXPECT_THAT(heard, ElementsAre(AudioEvent(ae::Started{"a"}), AudioEvent(ae::Chunk{"a", {0.5f, 0.25f}}),
                                   AudioEvent(ae::Chunk{"a", {0.75f}}), AudioEvent(ae::Completed{"x"}),
                                   AudioEvent(ae::Interrupted{"y"})));
    EXPECT_THAT(controllerLines(),
                ElementsAre("start sceneIndex=9", "[a] addAudioDelta samples=3", "[a] first output audio batch",
                            "[a] output audio batch samples=2, first=true", "[a] output audio batch samples=1, first=false",
                            "[x] characterSpeechIsCompleted", "[y] characterSpeechInterrupted"));
}

TEST_F(UnityConversationControllerTest, AnInterruptedSpeechIsDroppedSilentlyAndANewOnePasses) {
    startController();
    readyCharacter();
    start(controller->interruptInference());
    // No speech was current when the interruption came, so there is no identifier to remember.
    EXPECT_EQ(start(controller->interruptedSpeechID()).result(), std::nullopt);
    start(controller->addAudioDelta("a", {1}));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("interruptInference", "append a 1"))
        << "an interruption before any audio drops nothing";

    // Now "a" is current, so this interruption marks it. Its later two samples and its end reach
    // neither the engine nor the log, while "b" passes.
    start(controller->interruptInference());
    start(controller->addAudioDelta("a", {1, 2}));
    start(controller->processAudioDone("a"));
    start(controller->addAudioDelta("b", {3}));
    start(controller->processAudioDone("b"));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("interruptInference", "append b 1", "complete b"));
    EXPECT_EQ(start(controller->currentSpeechID()).result(), "b");
    EXPECT_THAT(controllerLines(), ElementsAre("start sceneIndex=9", "interruptInference", "[a] addAudioDelta samples=1",
                                               "interruptInference", "[b] addAudioDelta samples=1",
                                               "[b] processAudioDone"));

    // stop() forgets the interruption: the speech is accepted again.
    start(controller->stop());
    // No new start() is needed for this: after stop() audio still goes through to the engine.
    start(controller->addAudioDelta("a", {4}));
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append a 1"));
}

TEST_F(UnityConversationControllerTest, AudioWaitsForTheViewWhileACharacterLoads) {
    startController();
    manager->loadCharacter("7", nullptr);
    settle();
    engine->takeCalls();
    auto delta = start(controller->addAudioDelta("a", {1, 2}));
    auto done = start(controller->processAudioDone("a"));
    // Five intervals pass without the wait giving up, because the load is still under way.
    advance(UnityConversationController::kViewPollInterval * 5);
    EXPECT_FALSE(delta.isDone());
    EXPECT_FALSE(done.isDone());
    send(ev::CharacterLoaded{"7"});
    EXPECT_FALSE(delta.isDone()) << "looks again only after its sleep";
    advance(UnityConversationController::kViewPollInterval);
    EXPECT_TRUE(delta.isDone());
    EXPECT_TRUE(done.isDone());
    // The order matters too: the end of the speech must not overtake its audio, though both waited
    // for the same view.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append a 2", "complete a"));
}

TEST_F(UnityConversationControllerTest, AudioWithoutACharacterIsDroppedAtOnce) {
    startController();
    engine->takeCalls();
    auto delta = start(controller->addAudioDelta("a", {1}));
    auto done = start(controller->processAudioDone("a"));
    // With no load under way there is nothing to wait for, so both calls finish without the clock
    // moving.
    EXPECT_TRUE(delta.isDone());
    EXPECT_TRUE(done.isDone());
    // A failed load ends the wait too.
    manager->loadCharacter("7", nullptr);
    settle();
    auto waiting = start(controller->addAudioDelta("a", {1}));
    send(ev::CharacterLoadingFailed{"7", "x"});
    advance(UnityConversationController::kViewPollInterval);
    EXPECT_TRUE(waiting.isDone());
    // Only the load itself was recorded: the audio that waited is dropped when the load fails, not
    // sent late.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("load 7"));
}

TEST_F(UnityConversationControllerTest, StopAndCancellationEndAWaitForTheView) {
    startController();
    manager->loadCharacter("7", nullptr);
    settle();
    auto stopped = start(controller->addAudioDelta("a", {1}));
    auto cancelled = start(controller->addAudioDelta("b", {1}));
    cancelled.cancel();
    advance(UnityConversationController::kViewPollInterval);
    EXPECT_TRUE(cancelled.isDone());
    // Cancelling one wait leaves the other polling; that one ends through stop().
    EXPECT_FALSE(stopped.isDone());
    start(controller->stop());
    advance(UnityConversationController::kViewPollInterval);
    EXPECT_TRUE(stopped.isDone());
    send(ev::CharacterLoaded{"7"});
    // A load that succeeds after both waits have ended must not bring their audio back.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("settings", "load 7"));
    // No poll may leave a timer behind on the clock.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(UnityConversationControllerTest, StopEndsTheEventsAndASecondStartReplacesTheFirst) {
    startController();
    startController();
    // Without the replacement there would be three subscribers, and the completion sent below
    // would be heard twice.
    EXPECT_EQ(engine->subscribers(), 2u) << "the manager's and one of the controller's";
    readyCharacter();
    start(controller->addAudioDelta("a", {1}));
    send(ev::CharacterSpeechIsCompleted{"a"});
    EXPECT_THAT(heard, ElementsAre(AudioEvent(ae::Completed{"a"})));

    start(controller->stop());
    EXPECT_EQ(engine->subscribers(), 1u);
    send(ev::CharacterSpeechIsCompleted{"a"});
    send(ev::InferenceAudioReady{{0.5f}, true});
    // `heard` still holds the one event from before stop(), so neither of the two events just sent
    // was passed on.
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(start(controller->currentSpeechID()).result(), std::nullopt);
}

}  // namespace
}  // namespace lumora::sdk::testing
