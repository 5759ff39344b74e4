#pragma once

// The call screen's state for one character. It runs the call while the
// screen is shown and the application is in the foreground, ends it when the
// application leaves the foreground or its owner asks, and boils the call's
// streams down to a few observed values; everything else goes straight to the
// call. Two runs of the call never overlap: a new run first waits for the
// cancelled one. Main thread only; its tasks hold it weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/ConversationAudioState.h"

namespace lumora::core {

// What the floating composer needs of the call.
class ComposerCallViewModelType {
public:
    virtual ~ComposerCallViewModelType() = default;

    // Observers are told, without arguments, after a value changed.
    virtual concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) = 0;
    virtual void removeObserver(concurrencykit::ChangeObservers::Token token) = 0;

    // The progress text while the call connects or reconnects.
    virtual const std::optional<std::string>& connectionStatus() const = 0;
    virtual Microphone microphone() const = 0;
    // The user's utterance in progress.
    virtual const std::optional<std::string>& interimTranscript() const = 0;
    virtual concurrencykit::AsyncStream<TranscriptEvent> transcriptUpdates() = 0;
    virtual concurrencykit::AsyncStream<BotOutputEvent> botOutputUpdates() = 0;

    // The new state shows through the audio state, not at once.
    virtual void toggleMute() = 0;
    virtual concurrencykit::Task<void> setUserTyping(bool typing) = 0;
    virtual concurrencykit::Task<void> send(OutboundMessage message) = 0;
    virtual concurrencykit::Task<void> stageAttachments(std::vector<Attachment> attachments) = 0;
    virtual void recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) = 0;
};

// What the call screen and the connection status need.
class CallViewModelType : public ComposerCallViewModelType {
public:
    using ComposerCallViewModelType::send;

    virtual bool isOutputMuted() const = 0;
    // The call was lost or cannot connect; the screen offers `retryConnection()`.
    virtual bool isConnectionFailed() const = 0;
    virtual bool isEndingCall() const = 0;
    virtual const std::optional<std::string>& characterAssetId() const = 0;
    virtual concurrencykit::RemoveDuplicates<std::string> userMessageStream() = 0;
    virtual concurrencykit::AsyncStream<OnboardingEvent> onboardingEvents() = 0;

    virtual void toggleOutputMute() = 0;
    virtual void viewDidAppear() = 0;
    virtual void viewWillDisappear() = 0;
    virtual void retryConnection() = 0;
    virtual concurrencykit::Task<void> send(std::string text) = 0;
};

class CallViewModel final : public CallViewModelType, public std::enable_shared_from_this<CallViewModel> {
    struct Private {};

public:
    // Reads the audio state once and follows the call's streams; starts no call.
    static std::shared_ptr<CallViewModel> make(std::shared_ptr<CallControlling> call, std::string characterName,
                                               std::optional<std::string> characterAssetId,
                                               std::shared_ptr<AppLifecycleMonitor> appLifecycleMonitor,
                                               std::shared_ptr<ConversationAnalyticsProtocol> analytics);
    CallViewModel(Private, std::shared_ptr<CallControlling> call, std::string characterName,
                  std::optional<std::string> characterAssetId, std::shared_ptr<AppLifecycleMonitor> appLifecycleMonitor,
                  std::shared_ptr<ConversationAnalyticsProtocol> analytics);
    // Stops observing and cancels the running call, on the main thread (later, when dropped elsewhere).
    ~CallViewModel() override;
    CallViewModel(const CallViewModel&) = delete;
    CallViewModel& operator=(const CallViewModel&) = delete;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) override {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) override { observers_.remove(token); }

    const std::optional<std::string>& connectionStatus() const override { return connectionStatus_; }
    Microphone microphone() const override { return microphone_; }
    const std::optional<std::string>& interimTranscript() const override { return interimTranscript_; }
    bool isOutputMuted() const override { return isOutputMuted_; }
    bool isConnectionFailed() const override { return isConnectionFailed_; }
    bool isEndingCall() const override { return isEndingCall_; }
    const std::optional<std::string>& characterAssetId() const override { return characterAssetId_; }
    const std::string& characterName() const noexcept { return characterName_; }
    bool isInputMuted() const noexcept { return isInputMuted_; }
    bool isRetired() const noexcept { return isRetired_; }
    bool isViewAppeared() const noexcept { return isViewAppeared_; }
    bool isAppActive() const noexcept { return isAppActive_; }
    // A run of the call is under way (a cancelled one still winding down is not).
    bool isCallRunning() const { return callTask_.valid() && !callTask_.isCancelled(); }
    // Whether a task is kept, live or cancelled.
    bool holdsCallTask() const noexcept { return callTask_.valid(); }
    std::int64_t callRunGeneration() const noexcept { return callRunGeneration_; }

    concurrencykit::AsyncStream<TranscriptEvent> transcriptUpdates() override { return call_->transcriptUpdates(); }
    concurrencykit::AsyncStream<BotOutputEvent> botOutputUpdates() override { return call_->botOutputUpdates(); }
    concurrencykit::RemoveDuplicates<std::string> userMessageStream() override { return call_->userMessageStream(); }
    concurrencykit::AsyncStream<OnboardingEvent> onboardingEvents() override { return call_->onboardingEvents(); }

    void toggleMute() override;
    void toggleOutputMute() override;
    concurrencykit::Task<void> setUserTyping(bool typing) override;
    concurrencykit::Task<void> send(OutboundMessage message) override;
    concurrencykit::Task<void> send(std::string text) override;
    concurrencykit::Task<void> stageAttachments(std::vector<Attachment> attachments) override;
    void recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) override;

    void viewDidAppear() override;
    void viewWillDisappear() override;
    void retryConnection() override;

    // Ends the running call and returns once it has ended; a later
    // `retryConnection()` starts a fresh one.
    concurrencykit::Task<void> stopCallAndAwait();
    // Ends the call for good and returns once it has ended; the view model
    // then starts nothing and follows nothing any more.
    concurrencykit::Task<void> retireCallAndAwait();

private:
    void startObserving();
    void apply(CallState state);
    void apply(const ConversationAudioState& state);
    void apply(const TranscriptEvent& event);
    void apply(AppState state);
    void startCallIfNeeded();
    void stopCall();
    void subscribeToLifecycle();

    template <class T>
    void assign(T& field, T value);
    void assignTask(concurrencykit::TaskHandle<void>& field, concurrencykit::TaskHandle<void> task);

    std::optional<std::string> connectionStatus_;
    Microphone microphone_ = Microphone::muted;
    bool isOutputMuted_ = false;
    bool isConnectionFailed_ = false;
    bool isEndingCall_ = false;
    std::optional<std::string> interimTranscript_;
    std::shared_ptr<CallControlling> call_;
    std::shared_ptr<ConversationAnalyticsProtocol> analytics_;
    std::string characterName_;
    std::optional<std::string> characterAssetId_;
    std::shared_ptr<AppLifecycleMonitor> appLifecycleMonitor_;
    bool isInputMuted_ = false;
    concurrencykit::TaskHandle<void> callStateObservation_;
    concurrencykit::TaskHandle<void> audioStateObservation_;
    concurrencykit::TaskHandle<void> transcriptObservation_;
    concurrencykit::TaskHandle<void> lifecycleSubscription_;
    concurrencykit::TaskHandle<void> callTask_;
    concurrencykit::TaskHandle<void> retirementTask_;
    std::int64_t callRunGeneration_ = 0;
    bool isRetired_ = false;
    bool isViewAppeared_ = false;
    bool isAppActive_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
