/*
 * Exercises a CallViewModel against a scripted call, with a main-thread queue that the tests pump
 * by hand. A test enqueues a job, the model calls into TestCall, which appends to a list, and the
 * test compares that list, the captured log and the model's getters. In the other direction the
 * test yields states and transcripts into multicasts that the model reads. Audio state takes a
 * longer path, through a real engine on a null backend whose changes arrive from its own threads,
 * so those tests poll instead of checking at once. A run needs both a shown view and a foreground
 * application, whichever comes last.
 */
#include "Core/Conversation/CallViewModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "CoreBase/LocalizedStrings.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainLoop/ApplicationActivation.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

using audioenginecore::MicrophonePermission;
using concurrencykit::Continuation;
using concurrencykit::Multicast;
using concurrencykit::Task;
using concurrencykit::TaskHandle;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;
using Lines = std::vector<std::string>;

// A call the test drives: its streams are multicasts the test yields into,
// its audio is a real engine behind a real monitor and mute controller, and
// each run of `start()` lasts until the test ends it or the run is cancelled.
// With `holdWindDown`, an ended run waits for `windDown()` before it returns,
// like a controller still stopping its connection.
class TestCall final : public CallControlling {
public:
    // Monitor and mute controller share one engine, so a mute toggled through `mutes_` comes back
    // to the model as a change reported by `monitor_`.
    TestCall(audioengine::AudioEngine& engine, std::function<MicrophonePermission()> permission,
             std::shared_ptr<platform::ApplicationActivation> activation)
        : monitor_(engine, std::move(permission), std::move(activation)), mutes_(engine) {}

    // Hands out a new subscription on every call; `stateReaders()` counts the live ones to show
    // when the model has let go.
    concurrencykit::AsyncStream<CallState> states() override { return states_->subscribe(); }
    ConversationAudioMonitor audioStates() const override { return monitor_; }
    concurrencykit::RemoveDuplicates<std::string> userMessageStream() override {
        return concurrencykit::RemoveDuplicates<std::string>(userMessages_->subscribe());
    }
    concurrencykit::AsyncStream<TranscriptEvent> transcriptUpdates() override { return transcripts_->subscribe(); }
    concurrencykit::AsyncStream<BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    concurrencykit::AsyncStream<OnboardingEvent> onboardingEvents() override { return onboarding_->subscribe(); }

    Task<void> start() override {
        calls.push_back("start");
        ++running;
        // The flag is sticky: once two runs have been active together it stays set, even after
        // both have returned.
        overlapped = overlapped || running > 1;
        auto ends = runEnds_->subscribe();
        co_await ends.next();  // the test ends the run, or the run's task is cancelled
        // `holdWindDown` is read only once the run has ended, so a test may set it while the run
        // is under way. The parked continuation is released by `windDown()` alone; cancelling the
        // task does not complete it.
        if (holdWindDown) co_await concurrencykit::withContinuation<void>([this](Continuation<void> c) { windDowns_.push_back(std::move(c)); });
        // Counted down after the wind-down, so a next run that started while this one was still
        // held would show up in `overlapped`.
        --running;
        calls.push_back("start returned");
    }
    Task<void> cancel() override {
        calls.push_back("cancel");
        co_return;
    }
    Task<void> pause() override {
        calls.push_back("pause");
        co_return;
    }
    Task<void> resume() override {
        calls.push_back("resume");
        co_return;
    }
    void toggleMute() override { mutes_.toggleInputMute(); }
    void toggleOutputMute() override { mutes_.toggleOutputMute(); }
    Task<void> setUserTyping(bool typing) override {
        // Recorded before the offline check, so a failed attempt still appears in `calls`. The
        // exception is thrown inside the coroutine and reaches whoever awaits the task.
        calls.push_back(typing ? "typing.start" : "typing.stop");
        failIfOffline();
        co_return;
    }
    void recordTurnSubmit(AnalyticsInputMethod method, std::optional<std::int64_t> length) override {
        // The JSON form of the enum supplies its name, and a missing length becomes a dash:
        // `voiceTap` without a length gives "turn voice_tap -", `text` with 4 gives "turn text 4".
        calls.push_back("turn " + nlohmann::json(method).get<std::string>() + " " +
                        (length ? std::to_string(*length) : std::string("-")));
    }
    Task<void> send(std::string text) override {
        calls.push_back("text " + text);
        failIfOffline();
        co_return;
    }
    Task<void> send(OutboundMessage message) override {
        calls.push_back("message " + message.text + " +" + std::to_string(message.attachments.size()));
        failIfOffline();
        co_return;
    }
    Task<void> stageAttachments(std::vector<Attachment> attachments) override {
        // Has no offline check, unlike typing and the two sends, so staging succeeds with
        // `offline` set.
        calls.push_back("stage +" + std::to_string(attachments.size()));
        co_return;
    }
    Task<void> perform(CallAction) override { co_return; }

    void yield(CallState state) { states_->yield(state); }
    void yield(const TranscriptEvent& event) { transcripts_->yield(event); }
    void yield(const BotOutputEvent& event) { botOutput_->yield(event); }
    // Ends the run under way by itself, as a call whose connection closed.
    void endRun() { runEnds_->yield(0); }
    // Lets every ended run that waits return.
    void windDown() {
        // The list is moved out before anything is resumed, because resumed code may park another
        // run and grow `windDowns_` during the loop. A run parked that way waits for the next
        // `windDown()`.
        auto waiting = std::move(windDowns_);
        for (auto& c : waiting) c.resume();
    }
    std::size_t stateReaders() const { return states_->subscriberCount(); }

    Lines calls;
    int running = 0;
    bool overlapped = false;
    bool holdWindDown = false;
    bool offline = false;

private:
    void failIfOffline() const {
        if (offline) throw std::runtime_error("offline");
    }

    ConversationAudioMonitor monitor_;
    ConversationMuteController mutes_;
    std::shared_ptr<Multicast<CallState>> states_ = Multicast<CallState>::make();
    std::shared_ptr<Multicast<std::string>> userMessages_ = Multicast<std::string>::make();
    std::shared_ptr<Multicast<TranscriptEvent>> transcripts_ = Multicast<TranscriptEvent>::make();
    std::shared_ptr<Multicast<BotOutputEvent>> botOutput_ = Multicast<BotOutputEvent>::make();
    std::shared_ptr<Multicast<OnboardingEvent>> onboarding_ = Multicast<OnboardingEvent>::make();
    // Only the arrival of an element matters here; `start()` ignores its value.
    std::shared_ptr<Multicast<int>> runEnds_ = Multicast<int>::make();
    std::vector<Continuation<void>> windDowns_;
};

struct NoAnalytics final : ConversationAnalyticsProtocol {
    void track(const ConversationAnalytics&) override {}
};

class CallViewModelTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        // Blocks until the engine is open, so every test body begins with a working engine.
        concurrencykit::runBlocking(engine->open().value());
    }
    void TearDown() override {
        // The model is released in a main-thread job, and the work its destruction sets off is
        // drained before the base class tears down. Tests that dropped the model themselves leave
        // a null pointer, which skips this step.
        if (model) onMain([&] { model.reset(); });
        MainThreadTest::TearDown();
    }

    // Runs `fn` as a main-thread job, then everything it set off.
    template <class F>
    void onMain(F fn) {
        // The job has run by the time `onMain` returns, which is why callers can pass lambdas that
        // capture locals by reference.
        main->enqueue(std::move(fn));
        main->runUntilIdle();
    }
    // Starts `task` on the main thread and runs it as far as it gets.
    TaskHandle<void> begin(Task<void> task) {
        // The handle may come back unfinished, which tests check with `isDone()`. An exception
        // from the task stays in the handle until `result()` is called.
        auto handle = concurrencykit::spawn(main, std::move(task));
        main->runUntilIdle();
        return handle;
    }
    // Runs main-thread jobs until `done` holds: for what reaches the main
    // thread from the audio engine's own threads.
    template <class F>
    bool eventually(F done) {
        // The deadline turns a change that never arrives into a `false` result instead of a hung
        // test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        main->runUntilIdle();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The short wait lets the loop return to the deadline check even when no job turns up.
            main->runOneWaiting(std::chrono::milliseconds(20));
            main->runUntilIdle();
        }
        return true;
    }
    void makeModel() {
        onMain([&] {
            model = CallViewModel::make(call, "Ada", std::string("asset-7"), lifecycle, std::make_shared<NoAnalytics>());
        });
    }
    // The model on screen, the application in the foreground: one run under way.
    void showInForeground() {
        // The lifecycle starts first, so the model already sees the foreground when the view
        // appears. Tests build on what this leaves behind: `calls` is {"start", "resume"} and the
        // run generation is 1.
        lifecycle->start();
        makeModel();
        onMain([&] { model->viewDidAppear(); });
        ASSERT_TRUE(model->isCallRunning());
    }
    // Taking removes the lines, so each call returns just what was logged since the previous one.
    // A bare `callLog()` therefore discards the setup's lines.
    Lines callLog() { return log->take("Call", LogLevel::debug); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ScopedCapturingLog log;
    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    // Shared and atomic because the test changes the value while the closure given to the monitor
    // holds its own reference and may read it from another thread.
    std::shared_ptr<std::atomic<MicrophonePermission>> permission =
        std::make_shared<std::atomic<MicrophonePermission>>(MicrophonePermission::granted);
    std::shared_ptr<platform::ApplicationActivationRelay> activation = std::make_shared<platform::ApplicationActivationRelay>();
    // The initializer uses `engine`, `permission` and `activation`, so those members must stay
    // declared above this one.
    std::shared_ptr<TestCall> call = std::make_shared<TestCall>(
        *engine, [permission = permission] { return permission->load(); }, activation);
    std::shared_ptr<AppLifecycleMonitor> lifecycle = AppLifecycleMonitor::make();
    std::shared_ptr<CallViewModel> model;
};

// What a run logs up to the point where it calls `start()`. The "Awaiting" line appears even with
// no earlier run; when one is still winding down, the third line is delayed until that run has
// returned.
const Lines startLines = {"Starting call...", "Awaiting previous call completion...", "Starting call inside..."};

TEST_F(CallViewModelTest, TheCallStartsOnceTheScreenIsShownAndTheApplicationIsInTheForeground) {
    makeModel();  // the monitor not started yet: background
    EXPECT_EQ(model->characterName(), "Ada");
    EXPECT_EQ(model->characterAssetId(), "asset-7");
    // Appearing in the background resumes the call but starts no run; the start follows when the
    // lifecycle reports the foreground.
    onMain([&] { model->viewDidAppear(); });
    EXPECT_TRUE(model->isViewAppeared());
    EXPECT_FALSE(model->isAppActive());
    EXPECT_EQ(call->calls, Lines{"resume"});
    EXPECT_EQ(callLog(), Lines{"Stopping call..."});  // the background applied: nothing to stop

    onMain([&] { lifecycle->start(); });
    EXPECT_TRUE(model->isAppActive());
    EXPECT_EQ(call->calls, (Lines{"resume", "start"}));
    EXPECT_EQ(callLog(), startLines);
    EXPECT_EQ(model->callRunGeneration(), 1);
}

TEST_F(CallViewModelTest, BackgroundCancelsTheRunAndTheNextRunStartsOnlyAfterItHasReturned) {
    showInForeground();
    call->holdWindDown = true;
    // Discards the start lines so the next check sees only the stop.
    callLog();
    onMain([&] { lifecycle->systemStateChanged(AppState::background); });
    EXPECT_EQ(callLog(), Lines{"Stopping call..."});
    // A cancelled run counts as not running at once, while its task is held until it returns. The
    // next run relies on that held task to know what to wait for.
    EXPECT_FALSE(model->isCallRunning());
    EXPECT_TRUE(model->holdsCallTask());  // cancelled, still winding down

    onMain([&] { lifecycle->systemStateChanged(AppState::foreground); });
    // The second run exists and is waiting: two of its three start lines are logged, but `calls`
    // gains no second "start".
    EXPECT_EQ(callLog(), (Lines{"Starting call...", "Awaiting previous call completion..."}));
    EXPECT_EQ(call->calls, (Lines{"start", "resume"}));

    onMain([&] { call->windDown(); });
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned", "start"}));
    // The exit line belongs to the first run and the inside line to the second; their order shows
    // that the wait was honoured.
    EXPECT_EQ(callLog(), (Lines{"Starting call exit...", "Starting call inside..."}));
    EXPECT_FALSE(call->overlapped);
    EXPECT_TRUE(model->isCallRunning());
    EXPECT_EQ(model->callRunGeneration(), 2);
}

TEST_F(CallViewModelTest, ARunCancelledWhileItWaitsForThePreviousOneNeverStartsTheCall) {
    showInForeground();
    call->holdWindDown = true;
    // All three changes happen in one job, so no other main-thread job runs between them and the
    // second run is cancelled while the first is still held.
    onMain([&] {
        lifecycle->systemStateChanged(AppState::background);
        lifecycle->systemStateChanged(AppState::foreground);
        lifecycle->systemStateChanged(AppState::background);
    });
    onMain([&] { call->windDown(); });
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned"}));
    // The generation counts runs the model creates, not calls to `start()`: the abandoned run
    // raised it to 2 although "start" was recorded once.
    EXPECT_EQ(model->callRunGeneration(), 2);

    onMain([&] { lifecycle->systemStateChanged(AppState::foreground); });
    EXPECT_EQ(call->calls.back(), "start");
    EXPECT_EQ(model->callRunGeneration(), 3);
}

TEST_F(CallViewModelTest, DisappearingPausesTheCallAndAppearingAgainResumesItWithoutASecondRun) {
    showInForeground();
    onMain([&] { model->viewWillDisappear(); });
    EXPECT_FALSE(model->isViewAppeared());
    EXPECT_TRUE(model->isCallRunning());
    onMain([&] { model->viewDidAppear(); });
    // Disappearing records "pause" and leaves the run alive, so coming back needs only "resume"
    // and the generation stays at 1.
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "pause", "resume"}));
    EXPECT_EQ(model->callRunGeneration(), 1);
}

TEST_F(CallViewModelTest, ACallThatEndsByItselfLeavesNoRunAndARetryStartsAFreshOne) {
    showInForeground();
    callLog();
    onMain([&] { call->endRun(); });
    EXPECT_EQ(callLog(), Lines{"Starting call exit..."});
    // A run that ends by itself clears the held task, whereas a run cancelled by a stop leaves it
    // behind.
    EXPECT_FALSE(model->holdsCallTask());

    // The model still reads call states after the run is over, so a late disconnect can raise the
    // failure flag.
    onMain([&] { call->yield(CallState::disconnected); });
    EXPECT_TRUE(model->isConnectionFailed());
    onMain([&] { model->retryConnection(); });
    EXPECT_FALSE(model->isConnectionFailed());
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned", "start"}));
    EXPECT_EQ(callLog(), startLines);

    // A retry while a run is under way changes nothing, not even the flag.
    onMain([&] { call->yield(CallState::connectionFailed); });
    onMain([&] { model->retryConnection(); });
    EXPECT_TRUE(model->isConnectionFailed());
    EXPECT_EQ(model->callRunGeneration(), 2);
}

TEST_F(CallViewModelTest, StoppingWaitsForTheRunToEndAndASecondStopReturnsAtOnce) {
    showInForeground();
    call->holdWindDown = true;
    auto first = begin(model->stopCallAndAwait());
    EXPECT_TRUE(model->isEndingCall());
    auto second = begin(model->stopCallAndAwait());
    // The second stop sees that the call is already ending and returns without waiting for the
    // run, unlike the first.
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(first.isDone());

    // Nothing starts while the call is ending.
    onMain([&] { model->retryConnection(); });
    EXPECT_EQ(model->callRunGeneration(), 1);

    onMain([&] { call->windDown(); });
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(model->isEndingCall());
    // "cancel" follows "start returned": the stop cancels the run's task, waits for it, and only
    // then tells the call to cancel.
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned", "cancel"}));

    // The cancelled run left behind does not block a retry.
    EXPECT_TRUE(model->holdsCallTask());
    onMain([&] { model->retryConnection(); });
    EXPECT_TRUE(model->isCallRunning());
    EXPECT_EQ(call->calls.back(), "start");
}

TEST_F(CallViewModelTest, RetirementEndsTheCallOnceAndLeavesAModelThatDoesNothing) {
    showInForeground();
    call->holdWindDown = true;
    auto first = begin(model->retireCallAndAwait());
    auto second = begin(model->retireCallAndAwait());
    // Once the model is retiring, a plain stop joins the same wait, unlike a second stop during an
    // ordinary stop.
    auto stop = begin(model->stopCallAndAwait());
    EXPECT_FALSE(first.isDone());
    EXPECT_FALSE(second.isDone());
    EXPECT_FALSE(stop.isDone());
    EXPECT_TRUE(model->isRetired());
    EXPECT_TRUE(model->isEndingCall());
    EXPECT_FALSE(model->isViewAppeared());
    // The state subscription is gone as soon as retirement begins, while the run is still held.
    EXPECT_EQ(call->stateReaders(), 0u);

    onMain([&] { call->windDown(); });
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_TRUE(stop.isDone());
    EXPECT_FALSE(model->holdsCallTask());
    // Three callers waited, yet the call was cancelled once.
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned", "cancel"}));

    onMain([&] {
        model->viewDidAppear();
        model->retryConnection();
        model->viewWillDisappear();
        lifecycle->systemStateChanged(AppState::background);
        lifecycle->systemStateChanged(AppState::foreground);
        call->yield(CallState::connecting);
    });
    auto later = begin(model->stopCallAndAwait());
    EXPECT_TRUE(later.isDone());
    // Still the four entries from before: none of the appearances, retries or lifecycle changes
    // above reached the call.
    EXPECT_EQ(call->calls.size(), 4u);
    EXPECT_EQ(model->connectionStatus(), std::nullopt);
    // Stays set after retirement, whereas an ordinary stop clears it when it finishes.
    EXPECT_TRUE(model->isEndingCall());
}

TEST_F(CallViewModelTest, EachCallStateSetsTheStatusAndFailureAndClearsTheInterimTranscript) {
    showInForeground();
    const std::string connecting = localized("connection__status__connecting");
    const std::string reconnecting = localized("connection__status__reconnecting");
    // These two checks prove that the keys resolve to real text; otherwise the table could match
    // on the raw keys.
    EXPECT_NE(connecting, "connection__status__connecting");
    EXPECT_NE(reconnecting, "connection__status__reconnecting");
    // The expected failure flag alternates from row to row, so every state has to change it; a
    // state that left it alone would fail its row.
    const struct {
        CallState state;
        std::optional<std::string> status;
        bool failed;
    } cases[] = {
        {CallState::connecting, connecting, false},
        {CallState::connectionFailed, std::nullopt, true},
        {CallState::reconnecting, reconnecting, false},
        {CallState::disconnected, std::nullopt, true},
        {CallState::connected, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Interim text is put back before each state, so finding none afterwards shows that this
        // state cleared it.
        onMain([&] { call->yield(TranscriptEvent::delta("half a sen")); });
        ASSERT_EQ(model->interimTranscript(), "half a sen");
        onMain([&] { call->yield(c.state); });
        EXPECT_EQ(model->connectionStatus(), c.status) << toString(c.state);
        EXPECT_EQ(model->isConnectionFailed(), c.failed) << toString(c.state);
        EXPECT_EQ(model->interimTranscript(), std::nullopt) << toString(c.state);
    }
}

TEST_F(CallViewModelTest, TranscriptDeltasReplaceTheInterimTextAndOnlyRealChangesNotify) {
    showInForeground();
    int notifications = 0;
    // Added after the setup, so the counts in the table, which are running totals, start from
    // zero.
    model->addObserver([&] { ++notifications; });
    const struct {
        TranscriptEvent event;
        std::optional<std::string> interim;
        int notifications;
    } steps[] = {
        {TranscriptEvent::delta("hel"), "hel", 1},
        {TranscriptEvent::delta("hello"), "hello", 2},
        {TranscriptEvent::delta("hello"), "hello", 2},
        {TranscriptEvent::cleared(), std::nullopt, 3},
        {TranscriptEvent::cleared(), std::nullopt, 3},
        {TranscriptEvent::delta("again"), "again", 4},
    };
    // Repeated events must leave the total alone: the second "hello" keeps it at 2 and the second
    // clear keeps it at 3.
    for (const auto& step : steps) {
        onMain([&] { call->yield(step.event); });
        EXPECT_EQ(model->interimTranscript(), step.interim);
        EXPECT_EQ(notifications, step.notifications);
    }
    // A new run starts with no interim text.
    onMain([&] { call->endRun(); });
    onMain([&] { model->retryConnection(); });
    // The table's last row left "again" as the interim text, so an empty value here comes from the
    // end of one run and the start of the next.
    EXPECT_EQ(model->interimTranscript(), std::nullopt);
}

TEST_F(CallViewModelTest, TheMicrophoneFollowsThePermissionAndTheMutesThroughTheAudioState) {
    permission->store(MicrophonePermission::denied);
    showInForeground();
    EXPECT_EQ(model->microphone(), Microphone::denied);
    EXPECT_FALSE(model->isInputMuted());

    onMain([&] { model->toggleMute(); });
    // The toggle travels through the engine and back, so the result has to be polled for.
    ASSERT_TRUE(eventually([&] { return model->isInputMuted(); }));
    EXPECT_EQ(model->microphone(), Microphone::denied);  // whatever the mute

    // Granted in the system's settings: shows when the application is active again.
    permission->store(MicrophonePermission::granted);
    // Storing the permission tells the model nothing; this notification is what gets it read
    // again. The mute set earlier is still on, so the microphone goes from denied to muted, not to
    // active.
    activation->notifyBecameActive();
    ASSERT_TRUE(eventually([&] { return model->microphone() == Microphone::muted; }));
    onMain([&] { model->toggleMute(); });
    ASSERT_TRUE(eventually([&] { return model->microphone() == Microphone::active; }));
    EXPECT_FALSE(model->isInputMuted());

    // An activation that changes nothing notifies nobody; the next real change notifies once.
    std::vector<bool> outputMutes;
    // Records the mute value at each notification. A needless one from the activation below would
    // put a `false` ahead of the expected single `true`.
    model->addObserver([&] { outputMutes.push_back(model->isOutputMuted()); });
    activation->notifyBecameActive();
    onMain([&] { model->toggleOutputMute(); });
    ASSERT_TRUE(eventually([&] { return model->isOutputMuted(); }));
    EXPECT_EQ(outputMutes, std::vector<bool>{true});
    EXPECT_EQ(model->microphone(), Microphone::active);
}

TEST_F(CallViewModelTest, TheInitialAudioStateIsReadAtCreation) {
    onMain([&] { call->toggleOutputMute(); });
    // There is no model yet, so the engine's own state is polled to make sure the mute has landed
    // before creation reads it.
    ASSERT_TRUE(eventually([&] { return engine->state().output.isMuted; }));
    permission->store(MicrophonePermission::denied);
    makeModel();
    EXPECT_TRUE(model->isOutputMuted());
    EXPECT_EQ(model->microphone(), Microphone::denied);
}

TEST_F(CallViewModelTest, UserInputGoesStraightToTheCallWithItsFailures) {
    showInForeground();
    const auto picture = Attachment{"a1", {}, "shot", images::CompressedImage{}};
    // The coroutine reaches its captures through the lambda object, so `sends` has to outlive the
    // task; as a named local that `run` finishes with, it does.
    auto sends = [&]() -> Task<void> {
        co_await model->setUserTyping(true);
        co_await model->send(std::string("hi"));
        co_await model->send(OutboundMessage{"look", {picture}});
        co_await model->stageAttachments({picture, picture});
        model->recordTurnSubmit(AnalyticsInputMethod::voiceTap, std::nullopt);
        model->recordTurnSubmit(AnalyticsInputMethod::text, 4);
    };
    run(sends());
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "typing.start", "text hi", "message look +1", "stage +2",
                                  "turn voice_tap -", "turn text 4"}));

    call->offline = true;
    // Holds functions rather than tasks, so each attempt is created only when the loop reaches it.
    const std::function<Task<void>()> failing[] = {
        [&] { return model->setUserTyping(false); },
        [&] { return model->send(std::string("lost")); },
        [&] { return model->send(OutboundMessage{"lost", {}}); },
    };
    for (const auto& attempt : failing) {
        auto handle = begin(attempt());
        ASSERT_TRUE(handle.isDone());
        EXPECT_THROW(handle.result(), std::runtime_error);
    }
    EXPECT_NO_THROW(run(model->stageAttachments({picture})));
}

TEST_F(CallViewModelTest, TheCallsStreamsPassThroughUnchanged) {
    makeModel();
    // Both streams are taken before anything is yielded, and they keep the elements until `next()`
    // reads them.
    auto bot = model->botOutputUpdates();
    auto transcripts = model->transcriptUpdates();
    onMain([&] {
        call->yield(BotOutputEvent::delta("Hi", "r1"));
        call->yield(TranscriptEvent::delta("yo"));
    });
    EXPECT_EQ(run(bot.next()), BotOutputEvent::delta("Hi", "r1"));
    EXPECT_EQ(run(transcripts.next()), TranscriptEvent::delta("yo"));
}

TEST_F(CallViewModelTest, DroppingTheModelEndsItsRunAndItsObservations) {
    showInForeground();
    callLog();
    onMain([&] { model.reset(); });
    // Dropping the model cancels the run's task but does not call `cancel()` on the call, as a
    // stop would.
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned"}));
    EXPECT_EQ(call->stateReaders(), 0u);
    EXPECT_EQ(callLog(), (Lines{"Stopping call...", "Starting call exit..."}));
}

TEST_F(CallViewModelTest, DroppedOffTheMainThreadTheModelEndsItsRunOnTheMainThread) {
    showInForeground();
    // Moving the pointer into the thread makes the release happen there, and leaves `model` null
    // for `TearDown`. The join ensures it is over before the checks.
    std::thread([moved = std::move(model)]() mutable { moved.reset(); }).join();
    // Nothing has changed yet: the run's end is queued for the main thread and happens when that
    // queue is next pumped.
    EXPECT_EQ(call->calls, (Lines{"start", "resume"}));
    main->runUntilIdle();
    EXPECT_EQ(call->calls, (Lines{"start", "resume", "start returned"}));
    EXPECT_EQ(call->stateReaders(), 0u);
}

}  // namespace
}  // namespace lumora::core
