/*
 * Runs the supervisor against a real child process and checks the phases, events and log lines
 * that come out of launching, talking to and ending it. Supervisor work on the main executor moves
 * on only while a test pumps it through runUntil(), and its timeouts pass only when the test clock
 * is advanced. Callbacks set in the fixture append to shared histories, which the tests then
 * search or compare whole. Misbehaviour is asked of the renderer by a fault name handed over in
 * its environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingProtocol/SpeechCommand.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::renderinghost {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
namespace ev = rp::renderingevent;
using namespace std::chrono_literals;
using fernhollowlogger::LogLevel;
using Kind = RenderProcessPhase::Kind;

// A supervisor on a hand-driven main executor and a test clock, supervising a
// real stand-in renderer.
class SupervisorTest : public ::testing::Test {
protected:
    // Also called by the table tests at the start of a case, to get a fresh executor, clock and
    // supervisor. It leaves the log, phases and events as they are, so a loop that compares them
    // must clear them itself.
    void SetUp() override {
        if (main) main->runUntilIdle();  // a table's previous case
        main = std::make_shared<ck::ManualExecutor>("main");
        clock = std::make_shared<ck::TestClock>();
        supervisor = RenderProcessSupervisor::make(RenderProcessLauncher{SCENERUNNER_PATH}, main, clock);
        // Both callbacks must be in place before launch(), which already reports the launching
        // phase or a launch failure.
        supervisor->phaseChanged = [this](const RenderProcessPhase& phase) { phases.push_back(phase); };
        supervisor->receivedEvent = [this](const rp::RenderingEvent& event) { events.push_back(event); };
    }

    void TearDown() override {
        // A test may leave its renderer running; it is then ended through the same quit() the
        // tests exercise. After a quit, a failure or a closed host this branch has nothing to do.
        if (supervisor->phase().isAlive()) {
            auto quitting = ck::spawn(main, supervisor->quit());
            clock->advance(20s);
            runUntil([&] { return quitting.isDone(); }, "teardown quit");
        }
        // Let the loops of an ended renderer finish, so its channel is let go.
        main->runUntilIdle();
    }

    // Runs the main executor until `done` holds (or fails after a generous bound).
    template <class F>
    void runUntil(F done, const char* what) {
        // Measured in real time, not on the test clock: the renderer is a real process, and the
        // test clock stands still while we wait.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                // FAIL() returns from this function only, so the calling test goes on to its next
                // statement after the failure is recorded.
                FAIL() << "gave up waiting for " << what;
            }
            main->runOneWaiting(20ms);
        }
    }

    // A null fault adds nothing to the environment. The map is taken by value, so the fault can be
    // added without touching the caller's copy.
    void launch(const char* fault = nullptr, std::map<std::string, std::string> environment = {}) {
        if (fault) environment["LUMORA_SCENERUNNER_FAULT"] = fault;
        supervisor->launch(environment);
    }

    // Drops process ids and failure details, for tests that care only about the order of phases.
    std::vector<Kind> phaseKinds() const {
        std::vector<Kind> kinds;
        for (const auto& phase : phases) kinds.push_back(phase.kind);
        return kinds;
    }

    // Taking removes the lines from the log. A bare call with its result unused therefore discards
    // what was logged so far, so that a later comparison starts from that point.
    std::vector<std::string> lines() { return log->take("supervisor", LogLevel::info); }

    // While stopping, the renderer's end of the channel may close before its
    // exit is seen, or after: the line that notes it comes or not.
    std::vector<std::string> stoppingLines() {
        auto all = lines();
        std::erase(all, "channel closed; waiting for exit");
        return all;
    }

    // Matches a whole message from whichever logger wrote it and leaves the log as it was, so it
    // can be polled inside runUntil().
    bool logged(const std::string& line) {
        for (const auto& entry : log->entries()) {
            if (entry.message == line) return true;
        }
        return false;
    }

    // The pointers lead into `events`, in order of arrival. A new event may reallocate that
    // vector, so they must not be kept across a run of the main executor; the waiting predicates
    // fetch them afresh.
    template <class Case>
    std::vector<const Case*> eventsOf() const {
        std::vector<const Case*> found;
        for (const auto& event : events) {
            if (const auto* value = event.as<Case>()) found.push_back(value);
        }
        return found;
    }

    // Searches the whole history, not the current state: once a character has been reported ready,
    // this stays true for ready even after an unload.
    bool characterReported(const char* id, rp::CharacterState::Kind state) const {
        for (const auto* change : eventsOf<ev::CharacterState>()) {
            if (change->change.id == id && change->change.state.kind == state) return true;
        }
        return false;
    }

    // Declared ahead of the executor and the supervisor, so it is set up before them and destroyed
    // after the fixture lets go of them.
    fernhollowlogger::testing::ScopedCapturingLog log{LogLevel::info};
    std::shared_ptr<ck::ManualExecutor> main;
    std::shared_ptr<ck::TestClock> clock;
    std::shared_ptr<RenderProcessSupervisor> supervisor;
    std::vector<RenderProcessPhase> phases;
    std::vector<rp::RenderingEvent> events;
};

TEST_F(SupervisorTest, HoldsCommandsBackUntilReadyKeepingTheNewestPointer) {
    // On the figure, then off it: only the newest pointer may reach the renderer.
    supervisor->send(cmd::Pointer{{200, 360, 0, 0}});
    // Of the seven commands sent before the launch, five should be left: "first", the pointer at
    // (1, 1), the 400 by 600 frame, the load and "second".
    supervisor->send(cmd::PlayEffect{"first"});
    supervisor->send(cmd::SetCharacterWindowFrame{{0, 0, 10, 10}});
    supervisor->send(cmd::Pointer{{1, 1, 0, 0}});
    supervisor->send(cmd::SetCharacterWindowFrame{{0, 0, 400, 600}});
    supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
    supervisor->send(cmd::PlayEffect{"second"});
    launch();
    const auto pid = supervisor->phase().processID;
    EXPECT_EQ(lines(), std::vector<std::string>{"spawned pid " + std::to_string(pid)});
    runUntil([&] { return characterReported("9", rp::CharacterState::Kind::ready) && !eventsOf<ev::ClickThrough>().empty() &&
                          eventsOf<ev::SceneVisualState>().size() >= 3; },
             "the held-back commands' answers");
    // Compared whole, so the pid must stay the same from launching to ready and no other phase may
    // slip in between.
    EXPECT_EQ(phases, (std::vector<RenderProcessPhase>{RenderProcessPhase::launching(pid), RenderProcessPhase::connected(pid),
                                                      RenderProcessPhase::ready(pid)}));
    // A single report proves that only one pointer got through. Had the one at (200, 360) been
    // sent as well, the figure under it could have brought a second answer.
    ASSERT_EQ(eventsOf<ev::ClickThrough>().size(), 1u);
    EXPECT_TRUE(eventsOf<ev::ClickThrough>()[0]->enabled) << "the pointer on the figure was replaced";
    const auto states = eventsOf<ev::SceneVisualState>();
    // The effect sent later stands first in the renderer's list, so this also shows that the
    // held-back effects arrived in the order they were sent.
    EXPECT_NE(states.back()->json.find(R"("activeAnimatorEffects":["second","first"])"), std::string::npos)
        << states.back()->json;
    EXPECT_TRUE(supervisor->renderer().characterIsShown());
    EXPECT_TRUE(supervisor->renderer().activityDetectionRequested);
    EXPECT_FALSE(supervisor->renderer().characterLayerContextId) << "headless: no layer";
    EXPECT_TRUE(logged("renderer ready"));
    EXPECT_TRUE(logged("character 9: ready"));
}

TEST_F(SupervisorTest, QuitUnloadsAShownCharacterThenEndsTheRenderer) {
    launch();
    supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
    runUntil([&] { return characterReported("9", rp::CharacterState::Kind::ready); }, "the load");
    const auto pid = supervisor->phase().processID;
    lines();
    // Two overlapping quits must share one shutdown: both finish, yet the lines compared below
    // hold a single unload and a single quit request.
    auto first = ck::spawn(main, supervisor->quit());
    auto second = ck::spawn(main, supervisor->quit());
    runUntil([&] { return first.isDone() && second.isDone(); }, "both quits");
    EXPECT_EQ(supervisor->phase(), RenderProcessPhase::idle());
    EXPECT_EQ(phases.back(), RenderProcessPhase::idle());
    EXPECT_EQ(phases[phases.size() - 2], RenderProcessPhase::stopping(pid));
    EXPECT_EQ(stoppingLines(), (std::vector<std::string>{"unloading character before quit", "character 9: unloaded", "quit requested",
                                                 "renderer exited during shutdown: exited(status: 0)"}));
    EXPECT_EQ(supervisor->renderer(), rp::RendererState{});
    supervisor->send(cmd::PlayEffect{"late"});  // dropped without a word
    supervisor->launch({});                      // never again after a quit
    EXPECT_EQ(supervisor->phase(), RenderProcessPhase::idle());
}

TEST_F(SupervisorTest, ASlowDownloadReportsItsStepsBeforeReadyAndAFailingLoadEndsFailedWithAMessage) {
    struct Case {
        const char* fault;
        std::vector<float> progress;  // the download steps reported, in order
        rp::CharacterState::Kind end;
    };
    const Case cases[] = {
        {"slow-download", {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, rp::CharacterState::Kind::ready},
        {"load-fails", {}, rp::CharacterState::Kind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SetUp();
        events.clear();
        phases.clear();
        launch(c.fault);
        supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
        runUntil([&] { return characterReported("9", c.end); }, "the load's end");
        std::vector<float> progress;
        for (const auto* step : eventsOf<ev::SceneDownloadProgress>()) {
            EXPECT_EQ(step->progress.characterID, "9");
            // A step without a value becomes -1, which lies outside the expected 0 to 1 and so
            // fails the comparison instead of passing as a real step.
            progress.push_back(step->progress.progress.value_or(-1.0f));
        }
        // Has to stop the test on a mismatch, because the loop after it indexes both vectors by
        // the same count. For "load-fails" both are empty.
        ASSERT_EQ(progress.size(), c.progress.size());
        for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], c.progress[i], 1e-6) << i;
        EXPECT_TRUE(characterReported("9", rp::CharacterState::Kind::loading));
        const auto& character = supervisor->renderer().characterState;
        ASSERT_TRUE(character);
        EXPECT_EQ(character->state.kind, c.end);
        if (c.end == rp::CharacterState::Kind::failed) {
            EXPECT_FALSE(character->state.message.empty());
            EXPECT_FALSE(characterReported("9", rp::CharacterState::Kind::ready));
        }
        // The next SetUp() replaces the supervisor and TearDown() sees only the last one, so the
        // renderer of this case must be ended here.
        auto quitting = ck::spawn(main, supervisor->quit());
        runUntil([&] { return quitting.isDone(); }, "the quit");
    }
}

TEST_F(SupervisorTest, QuitWithoutACharacterSendsQuitAtOnce) {
    launch("never-ready");
    // This renderer never gets past connected, so waiting for ready would run into the deadline.
    runUntil([&] { return supervisor->phase().kind == Kind::connected; }, "hello");
    lines();
    auto quitting = ck::spawn(main, supervisor->quit());
    // The clock is not advanced here: the quit has to finish without using up an allowance.
    runUntil([&] { return quitting.isDone(); }, "the quit");
    EXPECT_EQ(stoppingLines(), (std::vector<std::string>{"quit requested", "renderer exited during shutdown: exited(status: 0)"}));
}

TEST_F(SupervisorTest, AllowancesRunOutOnTheClock) {
    struct Case {
        const char* fault;
        bool loadFirst;
        ck::Clock::Duration allowance;
        std::vector<std::string> expected;  // PID stands for the renderer's pid
    };
    // An ignored unload costs 5 s, after which quit is sent anyway and the renderer ends by itself
    // with status 0. An ignored quit costs 10 s and ends in a kill, hence signal 9.
    const Case cases[] = {
        {"ignore-unload", true, 5s,
         {"unloading character before quit", "quit requested", "renderer exited during shutdown: exited(status: 0)"}},
        {"ignore-quit", false, 10s,
         {"quit requested", "quit timed out; kill -9 PID", "renderer exited during shutdown: signaled(signal: 9)"}},
    };
    for (const auto& c : cases) {
        SetUp();
        launch(c.fault);
        if (c.loadFirst) supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
        runUntil([&] {
            const auto& character = supervisor->renderer().characterState;
            // With loadFirst the character must be ready too, since quit() asks for an unload only
            // when there is a character to unload.
            return supervisor->phase().kind == Kind::ready &&
                   (!c.loadFirst || (character && character->state == rp::CharacterState::ready()));
        }, "ready");
        // Noted while the renderer is alive, because the phase has gone back to idle by the time
        // the lines are compared.
        const std::string pid = std::to_string(supervisor->phase().processID);
        lines();
        auto quitting = ck::spawn(main, supervisor->quit());
        // The allowance passes only when the clock is moved on.
        runUntil([&] { return clock->pendingTimers() > 0; }, "the allowance timer");
        EXPECT_FALSE(quitting.isDone()) << c.fault;
        clock->advance(c.allowance);
        runUntil([&] { return quitting.isDone(); }, "the quit");
        std::vector<std::string> expected;
        for (auto line : c.expected) {
            // Works on a copy of the table's line: with pid 4711, "kill -9 PID" becomes "kill -9
            // 4711". Lines without the marker stay as they are.
            if (const auto at = line.find("PID"); at != std::string::npos) line.replace(at, 3, pid);
            expected.push_back(line);
        }
        EXPECT_EQ(stoppingLines(), expected) << c.fault;
        EXPECT_EQ(supervisor->phase(), RenderProcessPhase::idle()) << c.fault;
    }
}

TEST_F(SupervisorTest, AReadyReportBeforeHelloDoesNotMakeTheRendererReady) {
    launch("ready-first");
    supervisor->send(cmd::PlayEffect{"held"});
    // Waits for a report that comes after the early ready, so that the checks below look at a
    // moment when the ready has already been handled.
    runUntil([&] { return !eventsOf<ev::ActivityDetectionRequested>().empty(); }, "the renderer's opening reports");
    EXPECT_EQ(phaseKinds(), (std::vector<Kind>{Kind::launching, Kind::connected}));
    ASSERT_FALSE(eventsOf<ev::UnityState>().empty());
    EXPECT_EQ(eventsOf<ev::UnityState>()[0]->state, rp::UnityState::ready) << "the early report is passed on";
    EXPECT_TRUE(eventsOf<ev::SceneVisualState>().empty()) << "the held-back command stays held back";
}

TEST_F(SupervisorTest, AWrongVersionKillsTheRendererAndFails) {
    launch("wrong-version");
    // The failed phase is set before the process is gone, so the wait is for the line about its
    // exit. That exit must not add a closed phase after failed.
    runUntil([&] { return logged("renderer exited after failure: signaled(signal: 9)"); }, "the kill");
    EXPECT_EQ(phaseKinds(), (std::vector<Kind>{Kind::launching, Kind::failed}));
    EXPECT_EQ(phases.back(), RenderProcessPhase::failed(RenderProcessFailure::protocolMismatch(20)));
    EXPECT_TRUE(eventsOf<ev::Hello>().empty()) << "the mismatched hello is not passed on";
    EXPECT_TRUE(logged("protocol mismatch: renderer 20, host 21"));
}

TEST_F(SupervisorTest, ARendererThatEndsOrGoesSilentClosesTheHost) {
    struct Case {
        const char* fault;
        bool advance;  // whether the 2 s grace must pass
        ProcessExit exit;
        const char* channelLine;  // expected among the channel's errors, if any
    };
    // "exit" ends the process itself with status 3. "close-channel" leaves it running without a
    // channel, so after the 2 s grace it is killed. "bad-frames" makes the host close the channel,
    // but the process is gone before the grace is used up.
    const Case cases[] = {
        {"exit", false, ProcessExit::exited(3), nullptr},
        {"close-channel", true, ProcessExit::signaled(9), nullptr},
        // The host rejects the frame and closes; the renderer then ends by itself in the grace.
        {"bad-frames", false, ProcessExit::exited(0), "frame rejected: decoding("},
    };
    for (const auto& c : cases) {
        SetUp();
        launch(c.fault);
        if (c.advance) {
            // The timer must be pending before the clock moves; time advanced earlier would not
            // count towards the grace.
            runUntil([&] { return clock->pendingTimers() > 0; }, "the grace timer");
            clock->advance(2s);
        }
        runUntil([&] { return supervisor->phase().kind == Kind::closed; }, "the exit");
        EXPECT_EQ(supervisor->phase(), RenderProcessPhase::closed(c.exit)) << c.fault;
        EXPECT_TRUE(logged("renderer exited (" + c.exit.description() + "); host quits")) << c.fault;
        // Checks both directions: the kill line must be there when the grace ran out and must be
        // absent otherwise. The first phase is this case's launching phase, which carries the pid.
        EXPECT_EQ(logged("renderer still running after channel closed; kill -9 " + std::to_string(phases.front().processID)),
                  c.advance)
            << c.fault;
        if (c.channelLine) {
            const auto errors = log->take("channel.host", LogLevel::error);
            ASSERT_FALSE(errors.empty()) << c.fault;
            // rfind from position 0 is a starts-with test; the decoding details after the prefix
            // are left open.
            EXPECT_EQ(errors[0].rfind(c.channelLine, 0), 0u) << errors[0];
        }
        // SetUp() keeps both, and logged() searches the whole log, so a line left from this case
        // could satisfy or spoil a check in the next one.
        log->clear();
        phases.clear();
    }
}

TEST_F(SupervisorTest, ALaunchFailureIsAPhase) {
    // Takes the place of the supervisor made in SetUp(), so phaseChanged has to be set again on
    // the new one.
    supervisor = RenderProcessSupervisor::make(RenderProcessLauncher{"/nonexistent/scenerunner"}, main, clock);
    supervisor->phaseChanged = [this](const RenderProcessPhase& phase) { phases.push_back(phase); };
    supervisor->launch({});
    // Compared right after launch() with no run of the executor between: a missing executable is
    // reported before launch() returns.
    EXPECT_EQ(phases, std::vector<RenderProcessPhase>{RenderProcessPhase::failed(
                          RenderProcessFailure::launch("executableMissing(/nonexistent/scenerunner)"))});
    EXPECT_EQ(lines(), std::vector<std::string>{"launch failed: executableMissing(/nonexistent/scenerunner)"});
    // With no renderer to talk to, a command must do no harm and a quit must finish without the
    // clock being moved.
    supervisor->send(cmd::Quit{});
    auto quitting = ck::spawn(main, supervisor->quit());
    runUntil([&] { return quitting.isDone(); }, "an immediate quit");
}

TEST_F(SupervisorTest, SpeechComesBackByteForByteThenCompletes) {
    launch();
    supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
    std::vector<float> samples(6000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 6000.0f - 0.5f;
    // Negative zero equals zero as a float but differs in its sign bit, so the byte comparison
    // below notices if the sign is lost on the way.
    samples[17] = -0.0f;
    for (const auto& append : rp::makeAppends("s1", samples)) supervisor->send(cmd::Speech{append});
    supervisor->send(cmd::Speech{rp::speechcommand::Complete{"s1"}});
    runUntil([&] {
        for (const auto* speech : eventsOf<ev::Speech>()) {
            if (std::holds_alternative<rp::speechevent::SpeechCompleted>(speech->event.value)) return true;
        }
        return false;
    }, "the speech to complete");
    std::vector<std::uint8_t> received;
    std::vector<bool> firsts;
    for (const auto* speech : eventsOf<ev::Speech>()) {
        if (const auto* audio = std::get_if<rp::speechevent::Audio>(&speech->event.value)) {
            received.insert(received.end(), audio->audio.begin(), audio->audio.end());
            firsts.push_back(audio->isFirst);
        }
    }
    // 6000 samples of 4 bytes make 24,000. A different size must stop the test here, since memcmp
    // reads that many bytes from both buffers.
    ASSERT_EQ(received.size(), samples.size() * 4);
    EXPECT_EQ(std::memcmp(received.data(), samples.data(), received.size()), 0);
    // At 24,000 samples a second a 100 ms batch holds 2400, so 6000 samples come back as 2400,
    // 2400 and 1200, with only the first batch flagged.
    EXPECT_EQ(firsts, (std::vector<bool>{true, false, false})) << "100 ms batches";
}

TEST_F(SupervisorTest, WithADisplayTheRendererAnnouncesItsWindow) {
#ifndef SCENERUNNER_DRAWS
    // Returns from the test, so the rest is still compiled in such a build but not run.
    GTEST_SKIP() << "this tree builds the renderer without its window";
#endif
    auto& server = peers::XvfbServer::shared();
    launch(nullptr, {{"DISPLAY", server.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
    supervisor->send(cmd::LoadCharacter{"9", std::nullopt});
    supervisor->send(cmd::Pointer{{200, 360, 1, 1}});
    // Until its first frame is drawn nothing is there to press; once it is,
    // a press on the figure is the renderer's.
    runUntil([&] {
        // Only the latest report counts: earlier ones may still say that clicks pass through, from
        // before the figure was drawn.
        const auto throughs = eventsOf<ev::ClickThrough>();
        return !eventsOf<ev::CharacterLayer>().empty() && !throughs.empty() && !throughs.back()->enabled;
    }, "the layer and a hit test on the figure");
    // The same id must turn up in the event, in the supervisor's renderer state and as a real
    // window on the X server.
    const auto contextId = eventsOf<ev::CharacterLayer>()[0]->contextId;
    EXPECT_EQ(supervisor->renderer().characterLayerContextId, contextId);
    EXPECT_TRUE(server.windowExists(contextId)) << contextId;
}

}  // namespace
}  // namespace lumora::renderinghost
