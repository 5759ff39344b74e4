/*
 * Runs an Engine against a fake backend that records each configuration it is asked to apply.
 * Calls on the engine change its wanted configuration on the worker and request a reconcile, which
 * runs as a later job and applies the difference to the backend. The tests then compare the number
 * of applies, the live bus modes, the published state and the log lines. Engine calls belong on
 * the worker, so the fixture's helpers carry them there and wait.
 */
#include "AudioEngine/Engine.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "AudioEngineCore/testing/FakeBackend.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace enginetests {

using namespace lumora::audioengine;
using namespace lumora::audioenginecore;
using lumora::audioenginecore::testing::FakeBackend;
using lumora::concurrencykit::runBlocking;
using lumora::fernhollowlogger::LogLevel;
using namespace std::chrono_literals;

namespace {

// The backend, the unit and the engine share one worker, so their jobs run in turn. No test gets
// an open engine from here; each opens it when it needs to.
struct Fixture {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    AudioWorker worker;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<ProcessingUnit> unit =
        ProcessingUnit::make(BusKind::input, BusKind::output, TapBlock(100ms),
                             std::make_shared<lumora::audioutils::AudioThread>("audio.tap"), loggers::voiceProcessing(), worker);
    std::shared_ptr<Engine> engine = Engine::make(backend, unit, EngineLog::make(256, loggers::engine(), worker),
                                                  loggers::engine(), worker);

    // Runs `f` on the worker, then lets the reconcile it requested run.
    void onWorker(const std::function<void()>& f) {
        // A reconcile requested by `f` is queued behind it, so waiting for `f` alone could return
        // too early. The empty second job is queued after that reconcile and ends after it.
        runBlocking(worker.submit(f).value());
        runBlocking(worker.submit([] {}).value());
    }
    // A consumer that ignores its audio; these tests look at how it is routed, not at what it
    // receives.
    std::shared_ptr<Consumer> consumer(std::string name = "c") {
        return std::make_shared<Consumer>(std::move(name), std::nullopt, [](const auto&) {});
    }
    // Failed attempts count too, so a failed apply followed by a successful retry makes two.
    std::size_t applies() const { return backend->applied().size(); }
    // The engine's configuration belongs to the worker, and once open, the unit's
    // state stream may start a reconcile there at any moment: read it there too.
    template <class Get>
    auto read(Get get) {
        // The decayed type makes this a copy, even when `get` returns a reference, so the test
        // thread never looks into the engine's own data. The optional spares the type a default
        // constructor.
        std::optional<std::decay_t<decltype(get(*engine))>> value;
        runBlocking(worker.submit([&] { value.emplace(get(*engine)); }).value());
        return std::move(*value);
    }
};

}  // namespace

TEST(Engine, RequestsCoalesceIntoOneReconcile) {
    Fixture f;
    int before = 0;
    f.onWorker([&] {
        // Read in the same job as the requests: no reconcile can run until this job ends, so all
        // ten are pending together and must lead to a single one.
        before = f.engine->reconcileCount();
        for (int i = 0; i < 10; ++i) f.engine->requestReconcile();
    });
    EXPECT_EQ(f.read([](const Engine& e) { return e.reconcileCount(); }), before + 1);
}

TEST(Engine, OpeningAppliesOnceAndModesFollowClients) {
    Fixture f;
    f.onWorker([&] { f.engine->open(); });
    EXPECT_EQ(f.applies(), 1U);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::dormant());
    // The target lists four buses even though no client uses one yet.
    EXPECT_EQ(f.read([](const Engine& e) { return e.target().graph.buses.size(); }), 4U);
    // The reconcile runs but finds the live configuration equal to the target, so the backend is
    // not called again.
    f.onWorker([&] { f.engine->requestReconcile(); });
    EXPECT_EQ(f.applies(), 1U);

    auto consumer = f.consumer("mic");
    f.onWorker([&] { f.engine->attachConsumer(consumer, BusKind::input); });
    EXPECT_EQ(f.read([](const Engine& e) { return e.live().input; }), BusMode::active);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::active());
    EXPECT_EQ(f.engine->state().input.consumerCount, 1);

    // Disabling the bus makes it dormant but keeps its consumer attached, so enabling it again
    // needs no new attach.
    f.onWorker([&] { f.engine->setEnabled(false, BusKind::input); });
    EXPECT_EQ(f.read([](const Engine& e) { return e.live().input; }), BusMode::dormant);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::dormant());
    EXPECT_EQ(f.read([](const Engine& e) { return e.bus(BusKind::input).consumers.size(); }), 1U);
}

TEST(Engine, IntentsAloneKeepABusDormant) {
    Fixture f;
    f.onWorker([&] {
        f.engine->open();
        // An intent prepares the input bus without running it; that takes a consumer. The second
        // argument names the owner, and release uses the same name.
        f.engine->acquire({Intent::record}, "a");
    });
    EXPECT_EQ(f.read([](const Engine& e) { return e.live().input; }), BusMode::dormant);
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::debug).back(), "acquire intents=record");
    f.onWorker([&] { f.engine->release("a"); });
    EXPECT_EQ(f.read([](const Engine& e) { return e.live().input; }), BusMode::none);
    // Removes the lines of the real release, so the check below sees just the one for an unknown
    // owner, which must write nothing.
    f.log->clear();
    f.onWorker([&] { f.engine->release("never"); });
    EXPECT_TRUE(f.log->take("ENGINE", LogLevel::debug).empty());
}

TEST(Engine, ClosingANeverOpenedEngineAppliesNothing) {
    Fixture f;
    // There is nothing to tear down, so close must neither throw nor reach the backend, and the
    // phase stays stopped.
    f.onWorker([&] { EXPECT_NO_THROW(f.engine->close()); });
    EXPECT_EQ(f.applies(), 0U);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::stopped());
}

TEST(Engine, AFailedApplyFailsOpenAndAChangeRetries) {
    Fixture f;
    const auto error = AudioError::system(AudioError::Operation::unit, -50);
    // Only the next apply fails, which lets the retry further down succeed.
    f.backend->failNextApply(error);
    f.onWorker([&] {
        try {
            f.engine->open();
            // Reached only if open returned normally, which would hide the failure from the
            // caller.
            ADD_FAILURE();
        } catch (const AudioError& thrown) {
            EXPECT_EQ(thrown, error);
        }
    });
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::error),
              std::vector<std::string>{"apply failed error=system(AudioUtils.AudioError.Operation.unit, -50)"});
    const auto info = f.log->take("ENGINE", LogLevel::info);
    // Searches the lines instead of comparing the whole list, since other info lines may be
    // written along with this one.
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "engine phase=failed(AudioUtils.AudioError.system(AudioUtils.AudioError.Operation.unit, -50))"),
              info.end());
    // The live configuration stayed empty, so the next reconcile (a change) tries again.
    f.onWorker([&] { f.engine->handle({EngineEvent::changed, std::nullopt}); });
    EXPECT_GE(f.applies(), 2U);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::dormant());
}

TEST(Engine, APauseHoldsAppliesUntilResumedAndResumedIsIgnoredOtherwise) {
    Fixture f;
    f.onWorker([&] { f.engine->open(); });
    f.onWorker([&] { f.engine->handle({EngineEvent::resumed, std::nullopt}); });
    EXPECT_EQ(f.applies(), 1U);  // ignored while dormant
    // While paused, changes are collected but not applied: the consumer attached below leaves the
    // count at 1, and resuming applies it in one go, which makes 2.
    f.onWorker([&] { f.engine->handle({EngineEvent::paused, EnginePauseReason::interruption}); });
    EXPECT_EQ(f.engine->state().phase, EnginePhase::paused(EnginePauseReason::interruption));
    f.onWorker([&] { f.engine->attachConsumer(f.consumer(), BusKind::input); });
    EXPECT_EQ(f.applies(), 1U);
    f.onWorker([&] { f.engine->handle({EngineEvent::resumed, std::nullopt}); });
    EXPECT_EQ(f.applies(), 2U);
    EXPECT_EQ(f.engine->state().phase, EnginePhase::active());
}

TEST(Engine, MutesCountPerClientAndNeverGoBelowZero) {
    Fixture f;
    f.onWorker([&] {
        f.engine->open();
        // Two mutes and one unmute leave a count of 1, so the bus is still muted: one client's
        // unmute must not undo another's mute.
        f.engine->mute(BusKind::output);
        f.engine->mute(BusKind::output);
        f.engine->unmute(BusKind::output);
    });
    EXPECT_TRUE(f.engine->state().output.isMuted);
    f.onWorker([&] {
        f.engine->unmute(BusKind::output);
        // The count is already 0 here. If it fell to -1, the mute below would only bring it back
        // to 0 and the output would stay audible.
        f.engine->unmute(BusKind::output);  // an extra undo
    });
    EXPECT_FALSE(f.engine->state().output.isMuted);
    EXPECT_EQ(f.read([](const Engine& e) { return e.bus(BusKind::output).control.muteCount; }), 0);
    f.onWorker([&] { f.engine->mute(BusKind::output); });
    EXPECT_TRUE(f.engine->state().output.isMuted);  // a later mute still mutes
}

TEST(Engine, BusOperationsAreNoOpsWhenNothingChanges) {
    Fixture f;
    auto consumer = f.consumer("mic");
    f.onWorker([&] {
        f.engine->attachConsumer(consumer, BusKind::input);
        // The second attach to the same bus adds nothing and logs nothing, while the process bus
        // may take the same consumer as well.
        f.engine->attachConsumer(consumer, BusKind::input);
        f.engine->attachConsumer(consumer, BusKind::process);
    });
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::debug),
              (std::vector<std::string>{"attach consumer=mic bus=input", "attach consumer=mic bus=process"}));
    // Detaching goes by bus as well as by consumer, so the process bus keeps its own entry.
    f.onWorker([&] { f.engine->detachConsumer(consumer.get(), BusKind::input); });
    EXPECT_EQ(f.read([](const Engine& e) { return e.bus(BusKind::process).consumers.size(); }), 1U);
    EXPECT_TRUE(f.read([](const Engine& e) { return e.bus(BusKind::input).consumers.empty(); }));
    // Taken after the real detach has been reconciled. The consumer is already gone, and 1.0 and
    // enabled are the values the output bus starts with, so none of the three calls may request a
    // reconcile.
    const int reconciles = f.read([](const Engine& e) { return e.reconcileCount(); });
    f.onWorker([&] {
        f.engine->detachConsumer(consumer.get(), BusKind::input);
        f.engine->setVolume(1.0F, BusKind::output);
        f.engine->setEnabled(true, BusKind::output);
    });
    EXPECT_EQ(f.read([](const Engine& e) { return e.reconcileCount(); }), reconciles);
}

TEST(Engine, BackendEventsReachTheEngine) {
    Fixture f;
    f.onWorker([&] { f.engine->open(); });
    // The stream is opened before the event is raised, so the paused state cannot slip by unseen.
    auto states = f.engine->states();
    f.backend->raise({EngineEvent::paused, EnginePauseReason::mediaServicesLost});
    for (;;) {
        // The event is handled on the worker at some later moment, and the stream may first give
        // older states, so the loop reads on until the pause appears. A stream that ends fails the
        // test instead of looping forever.
        auto state = runBlocking(states.next());
        ASSERT_TRUE(state);
        if (state->phase == EnginePhase::paused(EnginePauseReason::mediaServicesLost)) break;
    }
    EXPECT_EQ(f.backend->observeCalls(), 1);
}

TEST(Engine, VoiceProcessingRoutesTheUnitsConsumersWhenItHasTaps) {
    Fixture f;
    f.onWorker([&] {
        f.engine->open();
        // The tap is what gives the unit something to do. No consumer is attached to the engine
        // itself, yet both buses become active, because the unit's own capture and reference
        // consumers are wired in.
        f.unit->attach(std::make_shared<Tap>("outgoing audio", std::nullopt, [](const auto&, const auto&) {}));
        f.engine->acquire({Intent::playback, Intent::voiceProcessing}, "call");
    });
    const auto live = f.read([](const Engine& e) { return e.live(); });
    EXPECT_EQ(live.input, BusMode::active);
    EXPECT_EQ(live.output, BusMode::active);
    ASSERT_EQ(live.graph.wiring(BusKind::input).consumers.size(), 1U);
    EXPECT_EQ(live.graph.wiring(BusKind::input).consumers[0]->name(), "default capture");
    EXPECT_EQ(live.graph.wiring(BusKind::output).consumers[0]->name(), "default reference");
    f.onWorker([&] { f.engine->setEnabled(false, BusKind::input); });  // the microphone mute
    // Muting the microphone takes the unit's capture consumer out of the live graph.
    EXPECT_TRUE(f.read([](const Engine& e) { return e.live().graph.wiring(BusKind::input).consumers.empty(); }));
}

TEST(Engine, DropsAreReportedWhileActiveAndOnceMoreWhenItEnds) {
    auto clock = std::make_shared<lumora::concurrencykit::TestClock>();
    Fixture f;
    // Set before the engine opens, so that the report timer waits on the test clock and not on
    // real time.
    f.worker.setClock(clock);
    auto consumer = f.consumer("mic");
    f.onWorker([&] {
        f.engine->open();
        f.engine->attachConsumer(consumer, BusKind::input);
    });
    EXPECT_EQ(f.engine->state().phase, EnginePhase::active());
    f.log->clear();
    // The report's timer is set by a task on the worker, which may start a
    // moment later: the clock moves on only once the timer waits.
    const auto reportWaits = [&] { return lumora::concurrencykit::testing::eventually([&] { return clock->pendingTimers() == 1; }); };
    ASSERT_TRUE(reportWaits());
    clock->advance(10s);
    // An empty job gives the report, which the advanced clock has just released, its turn on the
    // worker before the log is read.
    f.onWorker([] {});
    const std::string expected =
        "drops voiceProcessingTap=(droppedFrames=0 overflows=0) processor=default droppedSamples(capture=0 reference=0 processed=0)";
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::info), std::vector<std::string>{expected});
    // The timer is set again after each report, so the next period starts only once this holds.
    ASSERT_TRUE(reportWaits());
    clock->advance(10s);
    f.onWorker([] {});
    EXPECT_TRUE(f.log->take("ENGINE", LogLevel::info).empty());  // an unchanged report is not repeated
    f.onWorker([&] { f.engine->setEnabled(false, BusKind::input); });
    // Leaving the active phase cancels the timer, so an idle engine is not woken for reports.
    EXPECT_EQ(clock->pendingTimers(), 0U);
}

}  // namespace enginetests
