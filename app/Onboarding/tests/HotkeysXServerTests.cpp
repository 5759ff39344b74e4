// The hotkey test through the real key path: the temporary hotkey on the
// shared bindings over the X event monitor of a private Xvfb, right Control
// pressed and released through XTEST, and the meter on a real engine over
// the null backend fed a loud tone. Hold times run on a TestClock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using namespace lumora::onboarding;
using namespace std::chrono_literals;
namespace ck = concurrencykit;
using Stage = HotkeysStepModel::Stage;

// X key code of right Control in the evdev keymap (Xvfb's).
constexpr std::uint8_t rightControl = 105;

// The fixture joins two real paths into one model: key events sent to the X server come back
// through the event monitor and the shared bindings, and a synthetic tone goes through the engine
// into the HotkeysAudio meter. Both arrive in real time, so until() runs the main executor by hand
// until a condition holds. The model's own time stands still except when a hold advances the
// TestClock. SetUp installs the main executor and the shared bindings before it builds the model,
// and TearDown takes things down from the model outwards.
class OnboardingHotkeysXServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        auto monitor = eventmonitor::openXcbEventMonitor(peers::XvfbServer::shared().display());
        // A failed ASSERT ends SetUp early, yet googletest still runs TearDown, which is why
        // TearDown tests the model, the intent and the engine before using them.
        ASSERT_NE(monitor, nullptr);
        bindings = hotkeys::HotkeyBindings::make(platform::makeInMemoryUserDefaults(), monitor);
        hotkeys::HotkeyBindings::installShared(bindings);

        audioengine::NullBackend::Options options;
        // 48,000 samples hold 220 whole periods, so the tone's end meets its start without a jump.
        // Its height of 0.4 lies above the 0.3 that holdRightControl waits for.
        options.inputSamples.resize(48000);
        for (std::size_t i = 0; i < options.inputSamples.size(); ++i)
            options.inputSamples[i] = 0.4F * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * double(i) / 48000));
        engine = audioengine::AudioEngineFactory::makeEngine(options);
        ck::runBlocking(engine->open().value());
        // The returned function gives the record intent back; TearDown calls it before closing the
        // engine.
        releaseIntent = engine->acquire({audioenginecore::Intent::record});

        audio = std::make_shared<HotkeysAudio>([]() -> ck::Task<bool> { co_return true; },
                                               std::make_shared<OnboardingScriptedReply>(nullptr, nullptr, clock));
        // The audio gets a bare pointer and does not own the engine. TearDown therefore drops the
        // model and the audio first, and the member order below does the same.
        audio->attach(engine.get());
        model = HotkeysStepModel::make(BotReplyReveal::make(HotkeysStepModel::noResponseFallback,
                                                            HotkeysStepModel::charInterval, main, clock),
                                       audio, {.installHotkey = sharedBindingsHotkeyInstaller()}, main, clock);
    }
    void TearDown() override {
        // Leaving is a task that needs the executor, clock and bindings, so it has to finish
        // before any of them goes.
        if (model) run(model->willLeave());
        model.reset();
        audio.reset();
        if (releaseIntent) releaseIntent();
        if (engine) ck::runBlocking(engine->close().value());
        main->runUntilIdle();
        hotkeys::HotkeyBindings::installShared(nullptr);
        bindings.reset();
        // Drains work queued while the bindings were taken down, as long as this executor is still
        // the main one.
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }

    template <class P>
    bool until(P condition) {
        // The limit is real time, because X events and audio do not follow the TestClock.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The wait is kept to 10 ms so that the condition is looked at again even if nothing
            // reaches the executor, as when just the meter's peak changes.
            main->runOneWaiting(10ms);
        }
        return true;
    }
    void run(ck::Task<void> task) {
        auto handle = ck::spawn(main, std::move(task), {.name = "test", .clock = clock});
        // A failed ASSERT leaves this helper alone; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(until([&] { return handle.isDone(); }));
    }
    // Right Control held for `hold` on the model's clock, with the microphone loud meanwhile.
    void holdRightControl(ck::Clock::Duration hold) {
        desktop.pressKey(rightControl);
        // The clock may not move before the model has seen the press. Otherwise the hold would
        // begin after the advance and measure 0 ms instead of `hold`.
        ASSERT_TRUE(until([&] { return model->stage() == Stage::hotkeyHeld; })) << "the press reaches the model";
        ASSERT_TRUE(until([&] { return audio->peak() > 0.3F; })) << "the meter hears the input";
        // The one place where the model's time moves, so a hold measures exactly 490 or 500 ms
        // however long the waits around it take.
        clock->advance(hold);
        desktop.releaseKey(rightControl);
        ASSERT_TRUE(until([&] { return model->stage() != Stage::hotkeyHeld; })) << "the release reaches the model";
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    std::shared_ptr<hotkeys::HotkeyBindings> bindings;
    std::unique_ptr<audioengine::AudioEngine> engine;
    std::function<void()> releaseIntent;
    std::shared_ptr<HotkeysAudio> audio;
    std::shared_ptr<HotkeysStepModel> model;
};

TEST_F(OnboardingHotkeysXServerTest, RightControlHeldLongEnoughOverSoundConfirmsAndTheHotkeyGoes) {
    EXPECT_EQ(bindings->registrationCount(), 0u);
    run(model->didEnter());
    ASSERT_EQ(model->stage(), Stage::waitingForHotkey);
    EXPECT_EQ(bindings->registrationCount(), 1u) << "the temporary hotkey exists during the test";
    // The temporary hotkey borrows the default binding of the composer's toggle, so the user tries
    // out the same key.
    EXPECT_EQ(bindings->binding(onboardingHotkeyTestID()), hotkeys::HotkeyID::toggleComposer().defaultBinding);

    // Too short a hold: the test waits again, the hotkey stays.
    holdRightControl(490ms);
    EXPECT_EQ(model->stage(), Stage::waitingForHotkey);
    EXPECT_EQ(bindings->registrationCount(), 1u);
    // The input goes off some time after the release has been handled, so its state is awaited and
    // not read once.
    EXPECT_TRUE(until([&] { return !engine->state().input.isEnabled; })) << "the meter stops with the release";

    holdRightControl(500ms);
    EXPECT_EQ(model->stage(), Stage::confirmed);
    EXPECT_EQ(bindings->registrationCount(), 0u) << "the registration is gone after the confirmation";

    // Another press reaches nothing.
    desktop.pressKey(rightControl);
    desktop.releaseKey(rightControl);
    // That nothing happens cannot be awaited as a condition, so the executor is run for 200 ms of
    // real time to let a stray event arrive before the stage is read.
    const auto settle = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < settle) main->runOneWaiting(10ms);
    EXPECT_EQ(model->stage(), Stage::confirmed);
}

}  // namespace
