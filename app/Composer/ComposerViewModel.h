#pragma once

// The state behind the composer panel: the text being typed, text entry or
// listening, the listening kind, whether a send runs and whether any
// microphone exists. Sends a typed message with its attachments, reports
// typing, follows the audio input devices and, during a voice turn, the
// user's transcript. Only the five observed fields notify, and only on a real
// change. Main thread only; its tasks hold it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Composer/AttachmentsCoordinator.h"
#include "Composer/ComposerPressCycle.h"
#include "Composer/EventBus.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Token.h"
#include "CoreBase/CharacterArt.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAudioController.h"

namespace lumora::audioengine {
class AudioDeviceManager;
}

namespace lumora::composer {

// What the composer panel shows: text entry, or a voice turn.
enum class ComposerMode { input, listening };

class ComposerViewModel : public std::enable_shared_from_this<ComposerViewModel> {
    struct Private {};

public:
    using SubmitHandler = std::function<concurrencykit::Task<void>(core::OutboundMessage)>;

    // `devices` (none: no device watch) must outlive the view model. Nothing starts.
    static std::shared_ptr<ComposerViewModel> make(std::shared_ptr<AttachmentsCoordinator> coordinator,
                                                   std::shared_ptr<core::ComposerCallViewModelType> callViewModel,
                                                   std::optional<core::VoiceActivity> voiceActivity,
                                                   audioengine::AudioDeviceManager* devices, std::string characterTitle,
                                                   core::CharacterArt characterArt, SubmitHandler onSubmit,
                                                   std::function<void(bool)> onUserTyping);
    ComposerViewModel(Private, std::shared_ptr<AttachmentsCoordinator> coordinator,
                      std::shared_ptr<core::ComposerCallViewModelType> callViewModel,
                      std::optional<core::VoiceActivity> voiceActivity, audioengine::AudioDeviceManager* devices,
                      std::string characterTitle, core::CharacterArt characterArt, SubmitHandler onSubmit,
                      std::function<void(bool)> onUserTyping);
    // Stops both watches.
    ~ComposerViewModel();
    ComposerViewModel(const ComposerViewModel&) = delete;
    ComposerViewModel& operator=(const ComposerViewModel&) = delete;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    const std::string& text() const noexcept { return text_; }
    void setText(std::string text);
    ComposerMode mode() const noexcept { return mode_; }
    void setMode(ComposerMode mode);
    std::optional<ListeningKind> listeningKind() const noexcept { return listeningKind_; }
    void setListeningKind(std::optional<ListeningKind> kind);
    bool isSubmitting() const noexcept { return isSubmitting_; }
    bool hasAudioInput() const noexcept { return hasAudioInput_; }

    const std::string& characterTitle() const noexcept { return characterTitle_; }
    const core::CharacterArt& characterArt() const noexcept { return characterArt_; }
    const std::optional<core::VoiceActivity>& voiceActivity() const noexcept { return voiceActivity_; }
    const std::shared_ptr<AttachmentsCoordinator>& coordinator() const noexcept { return coordinator_; }
    const std::shared_ptr<core::ComposerCallViewModelType>& callViewModel() const noexcept { return callViewModel_; }

    // Set by the surface each time the panel opens; they feed the press cycle.
    std::function<void()> onMicButtonPressed;
    std::function<void()> onMicButtonReleased;
    std::function<void()> onSendRequested;

    // Text (trimmed) or at least one attachment entry, and no send running.
    bool canSubmit() const;
    // At least one entry still converting.
    bool isPreparingAttachments() const;
    // A non-empty interim transcript and at least one attachment entry.
    bool hasTranscriptAndAttachments() const;

    // Sends the typed message with the ready attachments, once every
    // conversion has settled; then clears the text and the sent attachments.
    concurrencykit::Task<void> submit();
    void userTypingChanged(bool typing);
    // Follows whether any audio input exists; does nothing when it already
    // runs or there are no devices.
    void startObservingAudioInput();
    // Restarts the transcript watch: the first words of the user's speech
    // during listening clear the typed text.
    void watchTranscript(EventBus<core::TranscriptEvent> updates);
    void stopWatchingTranscript();
    bool isWatchingTranscript() const { return pttResetTask_.valid() && !pttResetTask_.isDone(); }

private:
    static concurrencykit::Task<void> send(std::shared_ptr<ComposerViewModel> self);
    static concurrencykit::Task<void> followAudioInput(std::weak_ptr<ComposerViewModel> weak,
                                                       audioengine::AudioDeviceManager* devices, bool current);
    static concurrencykit::Task<void> followTranscript(std::weak_ptr<ComposerViewModel> weak,
                                                       EventBus<core::TranscriptEvent> updates);
    void setSubmitting(bool submitting);
    void setHasAudioInput(bool hasInput);

    std::string text_;
    ComposerMode mode_ = ComposerMode::input;
    std::optional<ListeningKind> listeningKind_;
    bool isSubmitting_ = false;
    bool hasAudioInput_ = true;
    std::string characterTitle_;
    core::CharacterArt characterArt_;
    std::optional<core::VoiceActivity> voiceActivity_;
    std::shared_ptr<AttachmentsCoordinator> coordinator_;
    std::shared_ptr<core::ComposerCallViewModelType> callViewModel_;
    SubmitHandler onSubmit_;
    std::function<void(bool)> onUserTyping_;
    audioengine::AudioDeviceManager* devices_;
    concurrencykit::Token audioInputToken_;
    concurrencykit::TaskHandle<void> pttResetTask_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::composer
