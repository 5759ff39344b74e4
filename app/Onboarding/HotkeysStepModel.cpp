/*
 * Runs the hotkey test as a stage machine. didEnter clears the previous run and asks for
 * microphone access; granted then installs the temporary hotkey and schedules the intro, while a
 * refusal waits for the application to become active and asks again. Press and release judge the
 * hold, and a counted hold or submitted chip text fires the scripted reply once per entry. Work
 * that outlives a suspension holds the model weakly and is dropped through enterGeneration_ or
 * task cancellation. willLeave undoes what an entry set up, and observers_ hears about state
 * changes throughout.
 */
#include "Onboarding/HotkeysStepModel.h"

#include <chrono>
#include <string>

#include "ConcurrencyKit/MainThread.h"
#include "MainLoop/ApplicationActivation.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/UUID.h"
#include "Foundation/Whitespace.h"
#include "Hotkeys/HotkeyBinding.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/OnboardingStrings.h"

namespace lumora::onboarding {

using concurrencykit::Task;

namespace hotkeysstepmodel {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.hotkeys");
    return instance;
}

}  // namespace hotkeysstepmodel

const hotkeys::HotkeyID& onboardingHotkeyTestID() {
    // The entry stores the address of what toggleComposer() returns, so that object has to live as
    // long as this static.
    static const hotkeys::HotkeyID id{"lumora-onboarding-hotkey-test", hotkeys::HotkeyID::toggleComposer().defaultBinding,
                                      true, false, &hotkeys::HotkeyID::toggleComposer()};
    return id;
}

const char* toString(HotkeysStepModel::Stage stage) noexcept {
    switch (stage) {
        case HotkeysStepModel::Stage::requestingPermission: return "requestingPermission";
        case HotkeysStepModel::Stage::permissionDenied: return "permissionDenied";
        case HotkeysStepModel::Stage::waitingForHotkey: return "waitingForHotkey";
        case HotkeysStepModel::Stage::hotkeyHeld: return "hotkeyHeld";
        case HotkeysStepModel::Stage::confirmed: return "confirmed";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

std::shared_ptr<HotkeysStepModel> HotkeysStepModel::make(std::shared_ptr<BotReplyReveal> reveal,
                                                         std::shared_ptr<HotkeysAudio> audio, Actions actions,
                                                         std::shared_ptr<concurrencykit::Executor> executor,
                                                         std::shared_ptr<concurrencykit::Clock> clock) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required, because the tasks and hotkey callbacks rely on weak_from_this().
    return std::shared_ptr<HotkeysStepModel>(
        new HotkeysStepModel(std::move(reveal), std::move(audio), std::move(actions), std::move(executor), std::move(clock)));
}

// A null executor or clock falls back to the main executor and the system clock. reveal and audio
// have no fallback and are dereferenced unchecked later, so both must be non-null.
HotkeysStepModel::HotkeysStepModel(std::shared_ptr<BotReplyReveal> reveal, std::shared_ptr<HotkeysAudio> audio,
                                   Actions actions, std::shared_ptr<concurrencykit::Executor> executor,
                                   std::shared_ptr<concurrencykit::Clock> clock)
    : reveal_(std::move(reveal)),
      audio_(std::move(audio)),
      actions_(std::move(actions)),
      executor_(executor ? std::move(executor) : concurrencykit::mainExecutor()),
      clock_(clock ? std::move(clock) : concurrencykit::Clock::system()) {
    concurrencykit::assertMainThread();
}

// Releasing the model leaves the hotkey to whoever leaves the step; its tasks hold it weakly.
HotkeysStepModel::~HotkeysStepModel() = default;

void HotkeysStepModel::setStage(Stage stage) {
    // An unchanged stage notifies nobody, so code that must notify regardless, such as didEnter,
    // writes stage_ itself.
    if (stage == stage_) return;
    stage_ = stage;
    observers_.notify();
}

void HotkeysStepModel::setChipText(std::string text) {
    if (text == chipText_) return;
    chipText_ = std::move(text);
    observers_.notify();
}

void HotkeysStepModel::setVoiceActivity(std::optional<core::VoiceActivity> activity) {
    // Unlike the two setters above, this notifies on every call, even when the value is the same.
    voiceActivity_ = std::move(activity);
    observers_.notify();
}

AnyOnboardingView HotkeysStepModel::makeView(const OnboardingStepContext& context) {
    // Kept for continueToNextStep, which does nothing until a view has been made with an advance
    // action.
    advance_ = context.advance;
    observers_.notify();
    return OnboardingStep::makeView(context);
}

void HotkeysStepModel::goBack() {
    if (actions_.onReturnToSignIn) actions_.onReturnToSignIn();
}

void HotkeysStepModel::cancelTasks() {
    // Cancelling and then emptying each handle makes the pending queries answer false at once; the
    // coroutines themselves notice at their next isCancelled check.
    for (auto* task : {&activationObservationTask_, &scriptedReplyTask_, &introWaitTask_}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
}

void HotkeysStepModel::uninstallHotkeyIfInstalled() {
    if (!uninstallHotkey_) return;
    // The action is moved out and the member emptied before the call, so a nested call finds
    // nothing to uninstall and the action runs once. The explicit nullptr matters because a
    // moved-from std::function has an unspecified value.
    auto uninstall = std::move(uninstallHotkey_);
    uninstallHotkey_ = nullptr;
    uninstall();
    observers_.notify();
}

void HotkeysStepModel::stopScriptedReplyIfRendererAlive() {
    if (auto renderer = audio_->renderer()) audio_->scriptedReply().stop(*renderer);
}

Task<void> HotkeysStepModel::didEnter() {
    // Marks this entry so that late answers can be recognised. The first entry takes 1; if
    // willLeave raises the counter to 2 while the permission question is open, the answer compares
    // 2 with 1 and is dropped.
    const auto generation = ++enterGeneration_;
    cancelTasks();
    uninstallHotkeyIfInstalled();
    reveal_->reset();
    // Written directly, so that the notification below goes out even on re-entry in the same stage
    // and after the flags are reset too.
    stage_ = Stage::requestingPermission;
    hasEntered_ = true;
    hasFiredScriptedReply_ = false;
    hasFiredIntro_ = false;
    observers_.notify();
    audio_->stopMetering();

    auto weak = weak_from_this();
    // Without a permission function, access counts as granted. Only the weak pointer is kept
    // across the wait, so the model may be destroyed meanwhile; the lock must therefore succeed
    // before any member is read again.
    const bool isGranted = audio_->permission() ? co_await audio_->permission()() : true;
    auto self = weak.lock();
    if (!self || enterGeneration_ != generation) co_return;
    if (isGranted) {
        granted();
    } else {
        setStage(Stage::permissionDenied);
        observeActivation(generation);
    }
}

void HotkeysStepModel::granted() {
    // Installed before the stage changes, so the hotkey is already in place when observers learn
    // that the step waits for it.
    installHotkeyIfNeeded();
    setStage(Stage::waitingForHotkey);
    startIntroIfNeeded();
}

void HotkeysStepModel::observeActivation(std::uint64_t generation) {
    if (activationObservationTask_) activationObservationTask_->cancel();
    activationObservationTask_.reset();
    // Without an activation source a refusal stands until the step is entered again.
    if (!actions_.activation) return;
    // The coroutine lambda captures nothing and takes its state as parameters: those are copied
    // into the coroutine frame, whereas captures would vanish with the temporary lambda at the
    // first suspension.
    activationObservationTask_ = concurrencykit::spawn(
        executor_,
        [](std::weak_ptr<HotkeysStepModel> weak, concurrencykit::AsyncStream<platform::BecameActive> events,
           std::uint64_t generation) -> Task<void> {
            while (true) {
                auto event = co_await events.next();
                if (!event || concurrencykit::isCancelled()) co_return;
                // Locked anew for each event, so waiting for the next one does not keep the model
                // alive; self then holds it through the re-check.
                auto self = weak.lock();
                if (!self || self->enterGeneration_ != generation) co_return;
                co_await self->recheckPermission();
            }
        }(weak_from_this(), actions_.activation->becameActive(), generation),
        {.name = "onboarding activation", .clock = clock_});
    observers_.notify();
}

Task<void> HotkeysStepModel::recheckPermission() {
    if (stage_ != Stage::permissionDenied) co_return;
    const auto generation = enterGeneration_;
    auto weak = weak_from_this();
    const bool isGranted = audio_->permission() ? co_await audio_->permission()() : true;
    auto self = weak.lock();
    // Everything is tested again because the step may have been left, re-entered or granted during
    // the wait. A refusal keeps the observation running, so the next activation asks once more.
    if (!self || !isGranted || enterGeneration_ != generation || stage_ != Stage::permissionDenied) co_return;
    // This cancels the task that is running this very call; its loop then ends at the isCancelled
    // check.
    if (activationObservationTask_) activationObservationTask_->cancel();
    activationObservationTask_.reset();
    granted();
}

void HotkeysStepModel::installHotkeyIfNeeded() {
    // uninstallHotkey_ doubles as the installed flag. Installing twice would overwrite the first
    // uninstall action and leave that hotkey registered.
    if (uninstallHotkey_ || !actions_.installHotkey) return;
    auto weak = weak_from_this();
    uninstallHotkey_ = actions_.installHotkey(
        [weak] {
            if (auto self = weak.lock()) self->handleHotkeyPress();
        },
        [weak] {
            if (auto self = weak.lock()) self->handleHotkeyRelease();
        });
    observers_.notify();
}

void HotkeysStepModel::startIntroIfNeeded() {
    if (hasFiredIntro_) return;
    // Set when the intro is scheduled, not when it plays, so an intro cut off by an early press
    // does not come back during this entry.
    hasFiredIntro_ = true;
    if (introWaitTask_) introWaitTask_->cancel();
    introWaitTask_ = concurrencykit::spawn(
        executor_,
        [](std::weak_ptr<HotkeysStepModel> weak, Duration wait) -> Task<void> {
            co_await concurrencykit::sleepFor(wait);
            // No generation is needed here: entering, leaving, a press and the reply all cancel
            // this task.
            if (concurrencykit::isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            // Emptied before playback, so isIntroPending covers only the wait; from here on a
            // press silences the clip through stopScriptedReplyIfRendererAlive.
            self->introWaitTask_.reset();
            const auto speechId = std::string(introSpeechPrefix) + platform::makeUUIDString();
            auto renderer = self->audio_->renderer();
            if (self->audio_->engine() && renderer)
                self->audio_->scriptedReply().playIntro(speechId, *renderer, *self->audio_->engine());
            self->observers_.notify();
        }(weak_from_this(), introDelay),
        {.name = "onboarding intro", .clock = clock_});
    observers_.notify();
}

void HotkeysStepModel::handleHotkeyPress() {
    // A repeated press during a hold is ignored, so it cannot restart the measured time.
    if (stage_ != Stage::waitingForHotkey) return;
    // Both the waiting and the already playing intro are stopped before metering starts.
    if (introWaitTask_) introWaitTask_->cancel();
    introWaitTask_.reset();
    stopScriptedReplyIfRendererAlive();
    setStage(Stage::hotkeyHeld);
    reveal_->markUserInputSubmitted();
    audio_->startMetering();
    pressStart_ = clock_->now();
    observers_.notify();
}

void HotkeysStepModel::handleHotkeyRelease() {
    if (stage_ != Stage::hotkeyHeld) return;
    audio_->stopMetering();
    // A missing start time yields a zero hold, which fails the test below.
    const auto held = pressStart_ ? clock_->now() - *pressStart_ : Duration::zero();
    pressStart_.reset();
    const float peak = audio_->peak();
    // The duration limit is inclusive and the level limit is not: 500 ms with a peak of 0.006
    // counts, while 499 ms at that peak or any hold peaking at exactly 0.005 does not.
    const bool counts = held >= minHoldDuration && peak > micActivityThreshold;
    // Whether a hold counted, and why not, is all a person with a silent microphone can be told.
    hotkeysstepmodel::logger().info([&] {
        return "hotkey hold of " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()) +
               " ms, input peak " + std::to_string(peak) + (counts ? ": confirmed" : ": not counted");
    });
    if (!counts) {
        // Back to waiting with the hotkey still installed, so the user can try again.
        setStage(Stage::waitingForHotkey);
        return;
    }
    setStage(Stage::confirmed);
    fireScriptedReplyIfNeeded();
}

void HotkeysStepModel::fireScriptedReplyIfNeeded() {
    if (hasFiredScriptedReply_) return;
    // A counted hold and submitted chip text both lead here; the first one wins, and the flag
    // blocks the other until didEnter clears it.
    hasFiredScriptedReply_ = true;
    uninstallHotkeyIfInstalled();
    if (introWaitTask_) introWaitTask_->cancel();
    introWaitTask_.reset();
    stopScriptedReplyIfRendererAlive();
    if (scriptedReplyTask_) scriptedReplyTask_->cancel();
    scriptedReplyTask_ = concurrencykit::spawn(
        executor_,
        [](std::weak_ptr<HotkeysStepModel> weak, Duration wait) -> Task<void> {
            co_await concurrencykit::sleepFor(wait);
            if (concurrencykit::isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            // Where the desktop bound the talk key, the reply names the key it bound.
            const auto text =
                onboarding__hotkeys__scripted_reply(hotkeys::HotkeyBindings::shared()->desktopTrigger(onboardingHotkeyTestID()))
                    .resolved();
            // The text goes out before audio is considered, so a missing engine or renderer costs
            // only the sound.
            self->reveal_->ingest(text, platform::makeUUIDString());
            const auto speechId = std::string(replySpeechPrefix) + platform::makeUUIDString();
            auto renderer = self->audio_->renderer();
            if (self->audio_->engine() && renderer)
                self->audio_->scriptedReply().playReply(speechId, *renderer, *self->audio_->engine());
        }(weak_from_this(), scriptedReplyDelay),
        {.name = "onboarding scripted reply", .clock = clock_});
    observers_.notify();
}

void HotkeysStepModel::submitChipText() {
    // A copy, because the calls below notify observers, which may change chipText_. Only text that
    // still equals the submitted one is cleared at the end.
    const auto submitted = chipText_;
    if (platform::trimmedWhitespace(submitted).empty()) return;
    reveal_->markUserInputSubmitted();
    fireScriptedReplyIfNeeded();
    if (chipText_ == submitted) setChipText("");
}

void HotkeysStepModel::continueToNextStep() {
    if (reveal_->characterSpoke() && advance_) advance_();
}

Task<void> HotkeysStepModel::willLeave() {
    // A second leave, or one without an entry, does nothing.
    if (!hasEntered_) co_return;
    // Invalidates a permission answer still under way, which cancelTasks cannot reach because
    // didEnter is not one of its tasks.
    ++enterGeneration_;
    hasEntered_ = false;
    cancelTasks();
    reveal_->cancelTasks();
    uninstallHotkeyIfInstalled();
    stopScriptedReplyIfRendererAlive();
    audio_->stopMetering();
    observers_.notify();
}

HotkeysStepModel::InstallHotkey sharedBindingsHotkeyInstaller() {
    return [](std::function<void()> onPress, std::function<void()> onRelease) -> std::function<void()> {
        auto bindings = hotkeys::HotkeyBindings::shared();
        const auto token = bindings->registerHotkey(onboardingHotkeyTestID(), std::move(onPress), std::move(onRelease));
        // The uninstall action holds the bindings weakly: it does not prolong their life, and does
        // nothing once they are gone.
        return [weak = std::weak_ptr<hotkeys::HotkeyBindings>(bindings), token] {
            if (auto alive = weak.lock()) alive->unregisterHotkey(token);
        };
    };
}

void openMicrophoneSettings() {
    // Both addresses serve the settings applications of another desktop; this one has no
    // target for them, and a browser would be handed an unknown scheme.
    static constexpr const char* addresses[] = {
        "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Microphone",
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"};
    hotkeysstepmodel::logger().debug([&] {
        return std::string("no microphone settings to open on this desktop: ") + addresses[0] + ", " + addresses[1];
    });
}

}  // namespace lumora::onboarding
