#pragma once

// Runs one call with the character over one conversation connection: its
// lifecycle and state, the microphone's push-to-talk signalling, the
// listening cue, what the server says (routed to the call's streams, the
// character and the transcript) and the character's speech reported back, and
// what the user sends. Made anew for every call by the call factory.
//
// Main thread only: every operation switches there (or asserts it) before it
// touches a field, and every loop runs there holding the controller weakly.
// The connection in use sits behind a mutex; every use copies it out first,
// so nothing holds the lock across a suspension.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Media/CameraService.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "Core/Media/ScreenRecordingService.h"
#include "Core/Conversation/SpeechPlayer.h"
#include "Core/Conversation/TranscriptionProcessor.h"
#include "Core/Conversation/UnitySpeechPlayer.h"
#include "FernhollowLogger/Logger.h"
#include "Socket/Connection.h"

namespace lumora::core {

class CallController final : public CallControlling, public std::enable_shared_from_this<CallController> {
    struct Private {};

public:
    // Called on the main thread; a new connection each time.
    using ConnectionFactory = std::function<std::shared_ptr<socket::Connection>()>;

    // Takes the constructor's arguments after `Private`.
    template <class... Args>
    static std::shared_ptr<CallController> make(Args&&... args) {
        return std::make_shared<CallController>(Private{}, std::forward<Args>(args)...);
    }
    // Makes the first connection; starts nothing. The capture services may be null.
    CallController(Private, std::shared_ptr<ConversationAudioController> audioController,
                   ConversationAudioMonitor audioStates, std::shared_ptr<ConversationMuteController> muteController,
                   std::shared_ptr<CharacterSpeechRouter> speechPlayer,
                   std::shared_ptr<ConversationAnimationController> animationController,
                   ConnectionFactory connectionFactory, std::shared_ptr<TranscriptionProcessor> transcriptionProcessor,
                   std::shared_ptr<ScreenCaptureGating> screenCapturing,
                   std::shared_ptr<CameraFrameProviding> cameraCapturing,
                   std::shared_ptr<ConversationAnalyticsProtocol> analytics);
    // Cancels whatever of the call still runs.
    ~CallController() override;
    CallController(const CallController&) = delete;
    CallController& operator=(const CallController&) = delete;

    concurrencykit::AsyncStream<CallState> states() override { return states_->subscribe(); }
    ConversationAudioMonitor audioStates() const override { return audioStates_; }
    concurrencykit::RemoveDuplicates<std::string> userMessageStream() override {
        return transcriptionProcessor_->updates();
    }
    concurrencykit::AsyncStream<TranscriptEvent> transcriptUpdates() override { return transcripts_->subscribe(); }
    concurrencykit::AsyncStream<BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    concurrencykit::AsyncStream<OnboardingEvent> onboardingEvents() override { return onboarding_->subscribe(); }

    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> cancel() override;
    concurrencykit::Task<void> pause() override;
    concurrencykit::Task<void> resume() override;
    void toggleMute() override;
    void toggleOutputMute() override;

    concurrencykit::Task<void> setUserTyping(bool typing) override;
    void recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) override;
    concurrencykit::Task<void> send(std::string text) override;
    concurrencykit::Task<void> send(OutboundMessage message) override;
    concurrencykit::Task<void> stageAttachments(std::vector<Attachment> attachments) override;
    concurrencykit::Task<void> perform(CallAction action) override;

    // The reacting half, driven by the call's loops.
    concurrencykit::Task<void> handleServerMessage(socket::ServerMessage message);
    concurrencykit::Task<void> handleSpeechEvent(SpeechEvent event);
    concurrencykit::Task<void> handleConnectionEvent(websocket::WebSocketEvent event);
    // Silences the character and reports the cut, if a speech was under way.
    concurrencykit::Task<void> interruptSpeech();

private:
    // Awaits `handle` with each element of `sequence` while the controller exists.
    template <class Sequence, class Element>
    static concurrencykit::Task<void> follow(std::weak_ptr<CallController> weak, Sequence sequence,
                                             concurrencykit::Task<void> (CallController::*handle)(Element));
    // The same for the microphone's mute, from its state when the call subscribed.
    static concurrencykit::Task<void> followMutes(std::weak_ptr<CallController> weak,
                                                  ConversationMuteController::InputMutes mutes, bool subscribedMuted);
    concurrencykit::Task<void> handleInterruption(audioenginecore::EnginePhase phase);
    static concurrencykit::Task<void> followMessages(std::weak_ptr<CallController> weak,
                                                     websocket::AnyAsyncSequence<socket::ServerMessage> messages);
    std::shared_ptr<socket::Connection> connection() const;
    // The connection, for a send the caller must hear failed when there is none.
    std::shared_ptr<socket::Connection> requireConnection() const;
    // Sends on the current connection, dropping a failure: for sends that only inform the server.
    concurrencykit::Task<void> notify(socket::ClientMessage message);
    // The same, off the caller's path: the task keeps the controller until it ends.
    void notifyLater(socket::ClientMessage message);
    concurrencykit::Task<void> announceCall(std::shared_ptr<socket::Connection> connection);
    concurrencykit::Task<void> finishCall();
    concurrencykit::Task<void> stopCaptures();
    concurrencykit::Task<void> handleMuteChange(bool muted);
    concurrencykit::Task<void> reportMicrophoneState(bool muted);
    concurrencykit::Task<void> reportMicrophoneStateNow();
    void setListening(bool on);
    concurrencykit::Task<void> attachVisualContext();
    void attachVisualContextLater();
    concurrencykit::Task<void> sendVisual(std::optional<images::CompressedImage> frame, socket::VisualKind kind,
                                          bool respond);
    void startCameraActivation();
    void cancelCueTasks();
    void yieldState(CallState state) { states_->yield(state); }
    void yieldTranscript(TranscriptEvent event) { transcripts_->yield(event); }

    std::shared_ptr<concurrencykit::Multicast<CallState>> states_;
    ConversationAudioMonitor audioStates_;
    std::shared_ptr<concurrencykit::Multicast<TranscriptEvent>> transcripts_;
    std::shared_ptr<concurrencykit::Multicast<BotOutputEvent>> botOutput_;
    std::shared_ptr<concurrencykit::Multicast<OnboardingEvent>> onboarding_;
    std::shared_ptr<ConversationAudioController> audioController_;
    std::shared_ptr<ConversationMuteController> muteController_;
    std::shared_ptr<CharacterSpeechRouter> speechPlayer_;
    std::shared_ptr<ConversationAnimationController> animationController_;
    ConnectionFactory makeConnection_;
    mutable std::mutex connectionMutex_;
    std::shared_ptr<socket::Connection> currentConnection_;
    std::shared_ptr<ScreenCaptureGating> screenCapturing_;
    std::shared_ptr<CameraFrameProviding> cameraCapturing_;
    std::shared_ptr<TranscriptionProcessor> transcriptionProcessor_;
    bool isCancelled_ = false;
    bool isSuspended_ = false;
    bool isConnectionReady_ = false;
    std::shared_ptr<ConversationAnalyticsProtocol> analytics_;
    concurrencykit::TaskHandle<void> cameraActivationTask_;
    concurrencykit::TaskHandle<void> listeningDebounceTask_;
    // Event loop, message loop, mute subscription, engine-phase subscription, speech-event loop.
    std::vector<concurrencykit::TaskHandle<void>> callTasks_;
    fernhollowlogger::Logger logger_{"Call"};
};

}  // namespace lumora::core
