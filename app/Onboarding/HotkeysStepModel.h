#pragma once

// The hotkey test, the last first-run step: the user holds the talk key
// alone and says something; a hold of at least half a second with sound on
// the microphone confirms, the character answers with a scripted line whose
// text is typed out, and Continue moves on. The model owns the permission
// flow, the temporary hotkey that exists only during the test, the hold
// judgement and the timers of the intro and the reply. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/CharacterArt.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Onboarding/OnboardingStep.h"

namespace lumora::hotkeys {
struct HotkeyID;
}
namespace lumora::platform {
class ApplicationActivation;
}

namespace lumora::onboarding {

class BotReplyReveal;
class HotkeysAudio;

// The temporary hotkey "lumora-onboarding-hotkey-test": the talk key's
// default, held alone.
const hotkeys::HotkeyID& onboardingHotkeyTestID();

// The speech identifiers of the two clips: a prefix and a fresh upper-case UUID.
inline constexpr std::string_view introSpeechPrefix = "onboarding-intro-";
inline constexpr std::string_view replySpeechPrefix = "onboarding-reply-";

class HotkeysStepModel final : public OnboardingStep, public std::enable_shared_from_this<HotkeysStepModel> {
public:
    enum class Stage { requestingPermission, permissionDenied, waitingForHotkey, hotkeyHeld, confirmed };
    using Duration = concurrencykit::Clock::Duration;
    // Installs the hotkey with its press and release actions; answers its uninstall action.
    using InstallHotkey = std::function<std::function<void()>(std::function<void()> onPress, std::function<void()> onRelease)>;

    static constexpr Duration scriptedReplyDelay = std::chrono::milliseconds(600);
    static constexpr Duration minHoldDuration = std::chrono::milliseconds(500);
    static constexpr float micActivityThreshold = 0.005F;
    static constexpr Duration introDelay = std::chrono::seconds(1);
    static constexpr Duration noResponseFallback = std::chrono::seconds(60);
    static constexpr Duration charInterval = std::chrono::milliseconds(30);

    struct Actions {
        InstallHotkey installHotkey;
        std::function<void()> openSystemSettings;
        std::function<void()> onReturnToSignIn;
        std::function<core::CharacterArt()> characterArt;
        // Followed while access is refused; none = no re-check.
        std::shared_ptr<platform::ApplicationActivation> activation;
    };

    // `executor` runs the model's tasks (the main thread's), `clock` times them.
    static std::shared_ptr<HotkeysStepModel> make(std::shared_ptr<BotReplyReveal> reveal, std::shared_ptr<HotkeysAudio> audio,
                                                  Actions actions,
                                                  std::shared_ptr<concurrencykit::Executor> executor = nullptr,
                                                  std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    ~HotkeysStepModel() override;

    // OnboardingStep
    OnboardingStepID id() const override { return OnboardingStepID::hotkeys; }
    bool isNeeded() const override { return true; }
    bool canGoBack() const override { return true; }
    AnyOnboardingView makeView(const OnboardingStepContext& context) override;
    void goBack() override;
    concurrencykit::Task<void> didEnter() override;
    concurrencykit::Task<void> willLeave() override;

    void handleHotkeyPress();
    void handleHotkeyRelease();
    void submitChipText();
    void continueToNextStep();
    void openSystemSettings() const {
        if (actions_.openSystemSettings) actions_.openSystemSettings();
    }
    core::CharacterArt characterArt() const { return actions_.characterArt ? actions_.characterArt() : core::CharacterArt{}; }

    Stage stage() const noexcept { return stage_; }
    const std::string& chipText() const noexcept { return chipText_; }
    void setChipText(std::string text);
    const std::optional<core::VoiceActivity>& voiceActivity() const noexcept { return voiceActivity_; }
    void setVoiceActivity(std::optional<core::VoiceActivity> activity);
    BotReplyReveal& reveal() const noexcept { return *reveal_; }
    HotkeysAudio& audio() const noexcept { return *audio_; }
    bool hasAdvance() const noexcept { return static_cast<bool>(advance_); }
    bool isHotkeyInstalled() const noexcept { return static_cast<bool>(uninstallHotkey_); }
    bool hasEntered() const noexcept { return hasEntered_; }
    bool hasFiredScriptedReply() const noexcept { return hasFiredScriptedReply_; }
    bool hasFiredIntro() const noexcept { return hasFiredIntro_; }
    std::uint64_t enterGeneration() const noexcept { return enterGeneration_; }
    bool isIntroPending() const noexcept { return introWaitTask_.has_value(); }
    bool isReplyPending() const noexcept { return scriptedReplyTask_.has_value(); }
    bool isObservingActivation() const noexcept { return activationObservationTask_.has_value(); }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    HotkeysStepModel(std::shared_ptr<BotReplyReveal> reveal, std::shared_ptr<HotkeysAudio> audio, Actions actions,
                     std::shared_ptr<concurrencykit::Executor> executor, std::shared_ptr<concurrencykit::Clock> clock);
    void setStage(Stage stage);
    void cancelTasks();
    void uninstallHotkeyIfInstalled();
    void installHotkeyIfNeeded();
    void startIntroIfNeeded();
    void fireScriptedReplyIfNeeded();
    void stopScriptedReplyIfRendererAlive();
    void observeActivation(std::uint64_t generation);
    concurrencykit::Task<void> recheckPermission();
    void granted();

    std::shared_ptr<BotReplyReveal> reveal_;
    std::shared_ptr<HotkeysAudio> audio_;
    Actions actions_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    Stage stage_ = Stage::requestingPermission;
    std::string chipText_;
    std::optional<core::VoiceActivity> voiceActivity_;
    std::function<void()> advance_;
    std::function<void()> uninstallHotkey_;
    std::optional<concurrencykit::TaskHandle<void>> activationObservationTask_;
    std::optional<concurrencykit::TaskHandle<void>> scriptedReplyTask_;
    std::optional<concurrencykit::TaskHandle<void>> introWaitTask_;
    std::uint64_t enterGeneration_ = 0;
    bool hasEntered_ = false;
    bool hasFiredScriptedReply_ = false;
    bool hasFiredIntro_ = false;
    std::optional<concurrencykit::Clock::Instant> pressStart_;
    concurrencykit::ChangeObservers observers_;
};

const char* toString(HotkeysStepModel::Stage stage) noexcept;

// The standard actions: the temporary hotkey on the shared bindings, and
// the microphone settings, which have no address on this desktop.
HotkeysStepModel::InstallHotkey sharedBindingsHotkeyInstaller();
void openMicrophoneSettings();

}  // namespace lumora::onboarding
