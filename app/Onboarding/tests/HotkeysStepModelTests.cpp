// The hotkey test's decisions on a test clock: holds and peaks, the intro and
// the reply timers, stale permission answers, re-entry, leaving.

#include <gtest/gtest.h>

#include <bit>

#include "Audio/AudioTypes.h"
#include "ConcurrencyKit/Executor.h"
#include "Hotkeys/HotkeyBinding.h"
#include "MainLoop/ApplicationActivation.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"

namespace lumora::onboarding {
namespace {

using namespace std::chrono_literals;
using concurrencykit::Task;
using Stage = HotkeysStepModel::Stage;

// The tests drive a HotkeysStepModel by hand through Step, which gives the model, its reveal and
// its audio one manual executor and one test clock, so work moves when a test drains the executor
// or advances the clock. Hotkey presses enter through the model's handlers or through the
// callbacks that the fake installer keeps. Peaks enter as small audio blocks, and permission
// answers come from PendingPermission, at once or later. What the step asks of its surroundings is
// read back from counters and from this log, which the scripted reply and the return-to-sign-in
// action share.
struct Log {
    std::vector<std::string> entries;
};

// The step's scripted reply as seen from the step: what it was asked to do.
struct RecordingReply final : OnboardingScriptedReplying {
    std::shared_ptr<Log> log;
    explicit RecordingReply(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void playIntro(const std::string& id, ScriptedReplyRenderer&, audioengine::AudioEngine&) override {
        // The id is cut to the length of its prefix, so the log shows which kind of speech was
        // asked for and not the rest of the id. A shorter id is kept whole, because substr from 0
        // does not throw.
        log->entries.push_back("intro " + id.substr(0, introSpeechPrefix.size()));
    }
    void playReply(const std::string& id, ScriptedReplyRenderer&, audioengine::AudioEngine&) override {
        log->entries.push_back("reply " + id.substr(0, replySpeechPrefix.size()));
    }
    void stop(ScriptedReplyRenderer&) override { log->entries.push_back("stop"); }
};

// A permission answer the test gives when it likes.
struct PendingPermission {
    bool answer = true;
    bool deferred = false;
    std::vector<concurrencykit::Continuation<bool>> waiting;
    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the audio that holds the function.
    HotkeysAudio::Permission action() {
        return [this]() -> Task<bool> {
            // Both flags are read when a request runs, so a test can change them after Step has
            // built the audio, and between two requests.
            if (!deferred) co_return answer;
            co_return co_await concurrencykit::withContinuation<bool>(
                [this](concurrencykit::Continuation<bool> c) { waiting.push_back(std::move(c)); });
        };
    }
    void resolve(bool granted) {
        // The list is emptied before anyone is resumed: a resumed task may ask again, and its new
        // continuation must not land in the vector being walked. The value passed in is what the
        // waiting requests get; `answer` plays no part here.
        auto pending = std::move(waiting);
        waiting.clear();
        for (auto& c : pending) c.resume(granted);
    }
};

// Members are destroyed in reverse order, so `permission`, `log` and `main` outlive the audio and
// model that use them. The actions capture `this`, so a Step must not be copied or moved.
struct Step {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    PendingPermission permission;
    std::shared_ptr<platform::ApplicationActivationRelay> activation = std::make_shared<platform::ApplicationActivationRelay>();
    std::shared_ptr<HotkeysAudio> audio;
    std::shared_ptr<HotkeysStepModel> model;
    // Empty until the model installs the hotkey, and calling them before that throws
    // std::bad_function_call. The uninstaller below just counts, so they remain callable after the
    // hotkey is gone.
    std::function<void()> press, release;
    int installs = 0, uninstalls = 0, advances = 0;
    float nextPeak = 0;

    Step() {
        audio = std::make_shared<HotkeysAudio>(permission.action(), std::make_shared<RecordingReply>(log));
        HotkeysStepModel::Actions actions;
        actions.installHotkey = [this](std::function<void()> onPress, std::function<void()> onRelease) {
            ++installs;
            press = std::move(onPress);
            release = std::move(onRelease);
            // What the installer returns is the way to undo it; the model's call to it shows up as
            // one more uninstall.
            return std::function<void()>([this] { ++uninstalls; });
        };
        actions.onReturnToSignIn = [this] { log->entries.push_back("back"); };
        actions.activation = activation;
        // The reveal gets the same executor and clock as the model, so one advance moves the reply
        // delay, the character output and the no-response fallback together.
        model = HotkeysStepModel::make(BotReplyReveal::make(HotkeysStepModel::noResponseFallback,
                                                            HotkeysStepModel::charInterval, main, clock),
                                       audio, std::move(actions), main, clock);
        // The view itself is dropped. The call is made for its context, whose `advance` is what
        // continueToNextStep reaches in the tests.
        model->makeView({.advance = [this] { ++advances; }, .isAdvancing = false});
    }
    // Leaves while the members are still alive, since the model's callbacks point into this Step.
    // A test that has already left may end here too, because a second leave changes nothing.
    ~Step() {
        run(model->willLeave());
        main->runUntilIdle();
    }
    // Returns when the executor has run dry, not when the task is done. With a deferred
    // permission, enter() therefore comes back while the stage is still requestingPermission.
    void run(Task<void> task) {
        auto handle = concurrencykit::spawn(main, std::move(task), {.clock = clock});
        main->runUntilIdle();
        (void)handle;
    }
    // Lets every task start its sleep before the time moves.
    void advance(concurrencykit::Clock::Duration by) {
        main->runUntilIdle();
        clock->advance(by);
        // The advance ends sleeps, but the tasks it wakes run on the executor, so their effects
        // are visible after this second drain.
        main->runUntilIdle();
    }
    void enter() { run(model->didEnter()); }
    // A hold of `length`; the meter is not attached to an engine here, so its peak is set by
    // the test through the reveal's order of events: press resets it, then `peak` is what the
    // microphone gave.
    void hold(concurrencykit::Clock::Duration length, float peak) {
        model->handleHotkeyPress();
        advance(length);
        // The sound has to arrive between press and release, because the release is where length
        // and peak are judged. For hold(600ms, 0.2F) it finds 600 ms and 0.2, and the stage
        // becomes confirmed.
        setPeak(peak);
        model->handleHotkeyRelease();
        main->runUntilIdle();
    }
    // The loud sample is negative, so the meter has to measure magnitude. For 0.9 the block is
    // {-0.9, 0}: its peak is 0.9, while a signed maximum would be 0 and the hold would count as
    // silence.
    void setPeak(float peak) {
        auto block = platform::audio::PCMBuffer::make(HotkeysAudio::meterFormat(), 2);
        block->setFrameLength(2);
        block->floatChannel(0)[0] = -peak;
        block->floatChannel(0)[1] = 0;
        audio->deliver(*block);
    }
};

TEST(HotkeysStepModel, HoldsCountFromHalfASecondWithAPeakAboveTheThreshold) {
    struct Case {
        concurrencykit::Clock::Duration hold;
        float peak;
        Stage after;
    };
    // The two limits differ at their edge: 500 ms is long enough, while a peak of exactly 0.005 is
    // not loud enough. Each failing row breaks one condition and meets the other, so neither can
    // stand in for the other.
    const Case cases[] = {
        {490ms, 0.9F, Stage::waitingForHotkey},   // too short, however loud
        {500ms, 0.005F, Stage::waitingForHotkey}, // exactly the threshold is silence
        {500ms, 0.006F, Stage::confirmed},
        {5s, 0.005F, Stage::waitingForHotkey},
    };
    for (const auto& c : cases) {
        // A new Step for each row, because a confirmed stage and a removed hotkey would carry over
        // into the next one.
        Step step;
        step.enter();
        ASSERT_EQ(step.model->stage(), Stage::waitingForHotkey);
        step.hold(c.hold, c.peak);
        EXPECT_EQ(step.model->stage(), c.after) << std::chrono::duration<double>(c.hold).count() << " s, " << c.peak;
        EXPECT_EQ(step.model->isHotkeyInstalled(), c.after != Stage::confirmed) << "confirmation takes the hotkey away";
    }
}

TEST(HotkeysStepModel, EntryInstallsTheHotkeyAndPlaysTheIntroAfterASecond) {
    Step step;
    step.enter();
    EXPECT_EQ(step.installs, 1);
    // Already true at entry, before anything could be heard: the flag says that this entry has
    // used up its intro, and isIntroPending says whether the wait is still running.
    EXPECT_TRUE(step.model->hasFiredIntro());
    step.advance(999ms);
    EXPECT_TRUE(step.log->entries.empty());
    step.advance(1ms);
    // No engine attached: the intro is skipped, but its wait ended.
    EXPECT_FALSE(step.model->isIntroPending());
    EXPECT_TRUE(step.log->entries.empty());

    // The hotkey's own actions reach the model; a press outside waitingForHotkey does nothing.
    step.release();
    EXPECT_EQ(step.model->stage(), Stage::waitingForHotkey);
    step.press();
    EXPECT_EQ(step.model->stage(), Stage::hotkeyHeld);
    // A repeated press while the key is held leaves the hold as it is.
    step.press();
    EXPECT_EQ(step.model->stage(), Stage::hotkeyHeld);
    // Input counts as submitted while the key is still down, before the hold has been judged.
    EXPECT_TRUE(step.model->reveal().userInputSubmitted());
}

TEST(HotkeysStepModel, APressDuringTheIntroDelayCancelsTheIntroForTheEntry) {
    Step step;
    step.enter();
    step.advance(500ms);
    // The press comes 500 ms into the one-second wait and the release at 600 ms, so the intro is
    // still due when the hold begins.
    step.hold(100ms, 0.9F);  // too short: back to waiting
    // Without an engine the log stays empty whether or not the wait runs out, so this flag is what
    // shows the cancel. hasFiredIntro stays true, and the return to waiting does not schedule the
    // intro again.
    EXPECT_FALSE(step.model->isIntroPending());
    EXPECT_TRUE(step.model->hasFiredIntro());
    step.advance(2s);
    EXPECT_TRUE(step.log->entries.empty());
}

TEST(HotkeysStepModel, TheReplyFiresOnceAfterItsDelayAndContinueWaitsForTheCharacter) {
    Step step;
    step.enter();
    step.model->continueToNextStep();
    EXPECT_EQ(step.advances, 0) << "Continue before the character spoke does nothing";
    // The 600 ms here is the length of the hold. The reply has its own 600 ms, counted from the
    // release: confirmed at 600 ms on the clock, still silent at 1199 ms, speaking at 1200 ms.
    step.hold(600ms, 0.2F);
    ASSERT_EQ(step.model->stage(), Stage::confirmed);
    EXPECT_EQ(step.uninstalls, 1);
    EXPECT_TRUE(step.model->isReplyPending());
    step.advance(599ms);
    EXPECT_TRUE(step.model->reveal().accumulated().empty());
    step.advance(1ms);
    EXPECT_FALSE(step.model->reveal().accumulated().empty()) << "the scripted text reached the reveal";
    EXPECT_TRUE(step.model->reveal().characterSpoke());

    // A chip submission after the reply does not schedule a second one.
    const auto response = step.model->reveal().lastResponseId();
    step.model->setChipText("hello");
    step.model->submitChipText();
    EXPECT_EQ(step.model->chipText(), "");
    // Longer than the 600 ms delay, so a second reply would have started by now and changed the
    // response id.
    step.advance(1s);
    EXPECT_EQ(step.model->reveal().lastResponseId(), response) << "no second reply";

    step.model->continueToNextStep();
    EXPECT_EQ(step.advances, 1);
}

TEST(HotkeysStepModel, ChipTextIsAnAlternativeToSpeakingButBlankTextIsIgnored) {
    Step step;
    step.enter();
    step.model->setChipText(" \n\t ");
    step.model->submitChipText();
    // Text of nothing but spaces, tabs and line breaks counts as blank. It stays in the field,
    // while an accepted submission clears it.
    EXPECT_EQ(step.model->chipText(), " \n\t ") << "neither submitted nor cleared";
    EXPECT_FALSE(step.model->hasFiredScriptedReply());
    step.model->setChipText("  hi  ");
    step.model->submitChipText();
    EXPECT_EQ(step.model->chipText(), "");
    EXPECT_TRUE(step.model->hasFiredScriptedReply());
    EXPECT_EQ(step.model->stage(), Stage::waitingForHotkey) << "typing does not move the stage";
    // An accepted text takes the hotkey away just as a confirmed hold does, even though the stage
    // still reads waitingForHotkey.
    EXPECT_FALSE(step.model->isHotkeyInstalled());
    step.advance(600ms);
    EXPECT_TRUE(step.model->reveal().characterSpoke());
}

TEST(HotkeysStepModel, WithoutAReplyTheFallbackLetsTheUserGoOnAfterAMinute) {
    Step step;
    step.enter();
    step.hold(100ms, 0);  // input submitted, not confirmed
    // With the 100 ms hold this is 59.1 s after the press and 59 s after the release. The next
    // second makes it 60.1 s and 60 s, so the two checks lie on either side of a minute whichever
    // event starts the count.
    step.advance(59s);
    EXPECT_FALSE(step.model->reveal().characterSpoke());
    step.advance(1s);
    EXPECT_TRUE(step.model->reveal().characterSpoke());
    step.model->continueToNextStep();
    EXPECT_EQ(step.advances, 1);
}

TEST(HotkeysStepModel, ALateOrRefusedPermissionAnswer) {
    {
        // Left while the request is pending: the later answer changes nothing.
        Step step;
        // Must be set before entry, since the request reads it as it runs.
        step.permission.deferred = true;
        step.enter();
        EXPECT_EQ(step.model->stage(), Stage::requestingPermission);
        step.run(step.model->willLeave());
        step.permission.resolve(true);
        step.main->runUntilIdle();
        // Leaving does not reset the stage, so the sign of a dropped answer is that it stays at
        // requestingPermission and nothing is installed.
        EXPECT_EQ(step.model->stage(), Stage::requestingPermission);
        EXPECT_EQ(step.installs, 0);
    }
    {
        // Refused: no hotkey; the next activation with access granted moves on.
        Step step;
        step.permission.answer = false;
        step.enter();
        EXPECT_EQ(step.model->stage(), Stage::permissionDenied);
        EXPECT_EQ(step.installs, 0);
        EXPECT_TRUE(step.model->isObservingActivation());
        // Each activation asks for permission anew, so a refusal is not remembered: the same
        // notification has no effect now and moves the step on once `answer` is true.
        step.activation->notifyBecameActive();
        step.main->runUntilIdle();
        EXPECT_EQ(step.model->stage(), Stage::permissionDenied) << "still refused: nothing changes";
        step.permission.answer = true;
        step.activation->notifyBecameActive();
        step.main->runUntilIdle();
        EXPECT_EQ(step.model->stage(), Stage::waitingForHotkey);
        EXPECT_EQ(step.installs, 1);
        EXPECT_FALSE(step.model->isObservingActivation());
        // The late grant does the work of a granted entry: one installation, and the intro's wait
        // running.
        EXPECT_TRUE(step.model->isIntroPending());
    }
}

TEST(HotkeysStepModel, EnteringAgainResetsEverythingAndLeavingStopsIt) {
    Step step;
    step.enter();
    step.model->setChipText("hey");
    step.model->submitChipText();
    // One second covers the 600 ms reply delay, so there is a spoken reply for the next entry to
    // clear.
    step.advance(1s);
    ASSERT_TRUE(step.model->reveal().characterSpoke());
    step.run(step.model->willLeave());
    EXPECT_FALSE(step.model->hasEntered());
    EXPECT_FALSE(step.model->isHotkeyInstalled());

    step.enter();
    EXPECT_EQ(step.model->stage(), Stage::waitingForHotkey);
    EXPECT_FALSE(step.model->hasFiredScriptedReply());
    EXPECT_FALSE(step.model->reveal().characterSpoke());
    EXPECT_TRUE(step.model->reveal().accumulated().empty());
    EXPECT_EQ(step.installs, 2);
    EXPECT_TRUE(step.model->isIntroPending()) << "the intro plays again";

    const auto generation = step.model->enterGeneration();
    step.run(step.model->willLeave());
    EXPECT_EQ(step.model->enterGeneration(), generation + 1);
    // Two installations, each undone once: the first had already gone with the typed text, the
    // second goes with this leave.
    EXPECT_EQ(step.uninstalls, 2);
    EXPECT_FALSE(step.model->isIntroPending());
    step.run(step.model->willLeave());
    EXPECT_EQ(step.model->enterGeneration(), generation + 1) << "leaving twice leaves once";
    step.model->goBack();
    // The whole log of two entries and three leaves is this one line: with no engine attached, the
    // scripted reply was never asked to play or stop.
    EXPECT_EQ(step.log->entries, std::vector<std::string>{"back"});
}

TEST(HotkeysStepModel, AReleaseWithoutAHoldIsIgnoredAndTheTestKeyIsTheTalkKeyAlone) {
    Step step;
    step.enter();
    step.model->handleHotkeyRelease();  // not held: ignored
    EXPECT_EQ(step.model->stage(), Stage::waitingForHotkey);
    EXPECT_EQ(onboardingHotkeyTestID().rawValue, "lumora-onboarding-hotkey-test");
    // The talk key is a modifier on its own, so the test's hotkey has to accept a binding without
    // an ordinary key.
    EXPECT_TRUE(onboardingHotkeyTestID().allowsModifierOnly);
    EXPECT_FALSE(onboardingHotkeyTestID().allowsClear);
}

}  // namespace
}  // namespace lumora::onboarding
