/*
 * Runs the conversation animation controller against a session on the fixture's engine, and judges
 * it by the calls that engine has logged. A scripted repository keeps start() waiting until a test
 * yields an outcome, so the state can be checked on both sides of that point. Tests spawn a
 * controller task, settle the queued work and then read the log. takeCalls() also empties the log,
 * so each expectation lists what happened since the previous read.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Conversation/ConversationAnimationController.h"
#include "SDK/SessionManager.h"
#include "SDK/tests/SDKTestFixture.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace ev = renderingcontracts::renderingevent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A model bundle that is installed when the test says so, or never is.
struct ScriptedModels final : InferenceModelsRepository {
    // The test writes the outcome through the continuation and the waiting task reads it from the
    // stream: true means installed, false means failure.
    ck::StreamPair<bool> installed = ck::makeStream<bool>();
    int waits = 0;

    ck::Task<void> waitUntilInstalled() override {
        ++waits;
        // Suspends until an outcome is there. A stream that ends without a value counts as a
        // failure, just like false.
        auto outcome = co_await installed.stream.next();
        if (!outcome || !*outcome) throw std::runtime_error("no model source");
    }
    ck::AsyncStream<InferenceModelsState> stateUpdates() override { return ck::makeStream<InferenceModelsState>().stream; }
    ck::Task<void> retry() override { co_return; }
};

class ConversationAnimationControllerTest : public sdk::testing::SDKTest {
protected:
    void SetUp() override {
        SDKTest::SetUp();
        // The session shares the fixture's clock, so a test moves time by hand instead of waiting
        // for it.
        sessions = std::make_unique<sdk::SessionManager>(
            engine, sdk::SessionManager::Options{clock, sdk::Session::Executors{main, queue, actor}});
        session = sessions->localSession("call", sdk::Character::standard);
        settle();
    }
    // Releases the controller before the session it uses, and the session before its manager. The
    // settle() then lets work queued by those releases run before the base fixture is torn down.
    void TearDown() override {
        controller.reset();
        session.reset();
        sessions.reset();
        settle();
        SDKTest::TearDown();
    }
    void make(std::shared_ptr<InferenceModelsRepository> repository) {
        controller = std::make_shared<DefaultConversationAnimationController>(session, std::move(repository));
    }
    // Brings the engine and character to the loaded state, then discards the calls logged so far,
    // including "start", so that later expectations see the test's own commands alone.
    void loadCharacter() {
        send(ev::EngineLoaded{});
        send(ev::CharacterLoaded{"9"});
        engine->takeCalls();
    }

    std::unique_ptr<sdk::SessionManager> sessions;
    std::shared_ptr<sdk::Session> session;
    std::shared_ptr<ScriptedModels> models = std::make_shared<ScriptedModels>();
    std::shared_ptr<DefaultConversationAnimationController> controller;
};

TEST_F(ConversationAnimationControllerTest, WithoutModelsTheSessionStartsAtOnce) {
    make(nullptr);
    // With a null repository there is no bundle to wait for, so start() completes without an
    // outcome being yielded.
    auto started = start(controller->start());
    ASSERT_TRUE(started.isDone());
    EXPECT_THAT(engine->takeCalls(), ElementsAre("start"));
}

TEST_F(ConversationAnimationControllerTest, TheSessionStartsOnlyOnceTheBundleIsInstalled) {
    make(models);
    auto started = start(controller->start());
    // The task is now suspended inside waitUntilInstalled(): the repository was asked once and the
    // engine hasn't been touched.
    EXPECT_FALSE(started.isDone());
    EXPECT_EQ(models->waits, 1);
    EXPECT_THAT(engine->takeCalls(), IsEmpty());
    models->installed.continuation.yield(true);
    settle();
    ASSERT_TRUE(started.isDone());
    // result() rethrows what ended the task, so this tells a normal finish from a failed one,
    // which isDone() alone can't do.
    EXPECT_NO_THROW(started.result());
    EXPECT_THAT(engine->takeCalls(), ElementsAre("start"));
}

TEST_F(ConversationAnimationControllerTest, ARepositoryFailureReachesTheCallerAndNothingStarts) {
    make(models);
    auto started = start(controller->start());
    models->installed.continuation.yield(false);
    settle();
    ASSERT_TRUE(started.isDone());
    EXPECT_THROW(started.result(), std::runtime_error);
    // The exception leaves start() before the session is started, so the log stays empty.
    EXPECT_THAT(engine->calls(), IsEmpty());
    EXPECT_FALSE(session->isRunning());
}

TEST_F(ConversationAnimationControllerTest, StoppingFromACancelledTaskPausesTheCharacter) {
    // Both passes use the same session; make() replaces the controller each time.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
        make(nullptr);
        start(controller->start());
        loadCharacter();
        auto stopping = ck::spawn(main, controller->stop(), {.clock = clock});
        // The stop must run to its end even when cancelled. What differs is the last engine call:
        // "pause" for a cancelled task, "resume" otherwise.
        if (cancelled) stopping.cancel();
        settle();
        ASSERT_TRUE(stopping.isDone());
        EXPECT_THAT(engine->takeCalls(), ElementsAre("interruptInference", "interrupt", cancelled ? "pause" : "resume"));
    }
}

TEST_F(ConversationAnimationControllerTest, SpeechCommandsAndEffectsReachTheSession) {
    make(nullptr);
    start(controller->start());
    loadCharacter();
    auto ready = start(controller->waitIsReady());
    EXPECT_TRUE(ready.isDone());

    const std::vector<float> samples(480, 0.5F);
    controller->append(audioutils::RawAudioBuffer(sdk::Session::sampleRate, samples), "s1");
    controller->markAudioDone("s1");
    controller->play("confetti");
    controller->interrupt();
    // Moves the clock by one poll interval, so the log is read after a poll has fallen due.
    clock->advance(sdk::UnityConversationController::kViewPollInterval);
    settle();
    // interrupt() adds just "interruptInference", whereas stop() above also logs "interrupt" and a
    // pause or resume.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append s1 480", "complete s1", "effect confetti", "interruptInference"));

    auto ended = start(controller->terminate());
    EXPECT_TRUE(ended.isDone());
    EXPECT_FALSE(session->isRunning());
}

}  // namespace
}  // namespace lumora::core
