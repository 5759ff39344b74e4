/*
 * Runs a conversation call from connecting to teardown. start() makes a connection, spawns loops
 * that feed connection events, server messages, mute changes, audio interruptions and speech
 * events to handlers, then waits until the message loop ends and stops everything. The handlers
 * publish states and transcripts to the multicast streams and send client messages back. They run
 * on the main executor and share the suspended, cancelled and ready flags without a lock; the
 * connection pointer alone is guarded by a mutex. Speech is cut through interruptSpeech() before
 * the user's own message goes out, so the server learns how much was played.
 */
#include "Core/Conversation/CallController.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Agent/CharacterControllerState.h"
#include "FernhollowLogger/ExceptionText.h"
#include "Foundation/FreeMemory.h"
#include "Foundation/Whitespace.h"

namespace lumora::core {

namespace ck = concurrencykit;

using audioenginecore::EnginePhase;
using socket::ClientMessage;
using socket::ServerMessage;
using socket::VisualKind;

namespace {

constexpr auto listeningDebounce = std::chrono::milliseconds(50);
// Thirty attempts with a 100 ms wait after each make 3 s of waiting; the time the frame requests
// take comes on top.
constexpr int cameraAttempts = 30;
constexpr auto cameraAttemptInterval = std::chrono::milliseconds(100);

// Awaits a child task, passing the awaiting task's cancellation on to it.
template <class T>
ck::Task<T> join(ck::TaskHandle<T> handle) {
    if constexpr (std::is_void_v<T>) {
        co_await ck::withCancellationHandler(handle.value(), [handle] { handle.cancel(); });
    } else {
        co_return co_await ck::withCancellationHandler(handle.value(), [handle] { handle.cancel(); });
    }
}

// A frame service that fails counts as one without a frame.
template <class Source>
ck::Task<std::optional<images::CompressedImage>> latestFrameOf(std::shared_ptr<Source> source) {
    // The capture services are optional, so a null source is an ordinary case and reads as having
    // no frame.
    if (!source) co_return std::nullopt;
    try {
        co_return co_await source->latestFrame();
    } catch (...) {
        co_return std::nullopt;
    }
}

// Looks for a camera picture for about three seconds and sends the first one,
// asking for an answer. Works on the copies it was given to the end.
ck::Task<void> activateCamera(std::shared_ptr<socket::Connection> connection,
                              std::shared_ptr<CameraFrameProviding> camera) {
    for (int attempt = 0; attempt < cameraAttempts; ++attempt) {
        if (ck::isCancelled()) co_return;
        auto frame = co_await latestFrameOf(camera);
        if (frame) {
            // The connection is a fixed copy, so without one further attempts could not succeed
            // either.
            if (!connection) co_return;
            // There is one send for the first frame found. A failure is logged and the search
            // still ends, so the picture is not tried again.
            try {
                co_await connection->sendVisual(std::move(*frame), VisualKind::camera, true);
            } catch (...) {
                fernhollowlogger::Logger("Call").warning([] {
                    return "call camera picture not sent error=" + fernhollowlogger::describeCurrentException();
                });
            }
            co_return;
        }
        try {
            co_await ck::sleepFor(cameraAttemptInterval);
        } catch (const ck::CancellationError&) {
            // The next attempt's check ends the task.
        }
    }
}

}  // namespace

// The two capture services may be null; any other missing collaborator throws. A connection is
// made here already, so connection() has something to return before the call starts, and start()
// later replaces it with a new one.
CallController::CallController(Private, std::shared_ptr<ConversationAudioController> audioController,
                               ConversationAudioMonitor audioStates,
                               std::shared_ptr<ConversationMuteController> muteController,
                               std::shared_ptr<CharacterSpeechRouter> speechPlayer,
                               std::shared_ptr<ConversationAnimationController> animationController,
                               ConnectionFactory connectionFactory,
                               std::shared_ptr<TranscriptionProcessor> transcriptionProcessor,
                               std::shared_ptr<ScreenCaptureGating> screenCapturing,
                               std::shared_ptr<CameraFrameProviding> cameraCapturing,
                               std::shared_ptr<ConversationAnalyticsProtocol> analytics)
    : states_(ck::Multicast<CallState>::make()),
      audioStates_(std::move(audioStates)),
      transcripts_(ck::Multicast<TranscriptEvent>::make()),
      botOutput_(ck::Multicast<BotOutputEvent>::make()),
      onboarding_(ck::Multicast<OnboardingEvent>::make()),
      audioController_(std::move(audioController)),
      muteController_(std::move(muteController)),
      speechPlayer_(std::move(speechPlayer)),
      animationController_(std::move(animationController)),
      makeConnection_(std::move(connectionFactory)),
      screenCapturing_(std::move(screenCapturing)),
      cameraCapturing_(std::move(cameraCapturing)),
      transcriptionProcessor_(std::move(transcriptionProcessor)),
      analytics_(std::move(analytics)) {
    concurrencykit::assertMainThread();
    if (!audioController_ || !muteController_ || !speechPlayer_ || !animationController_ || !makeConnection_ ||
        !transcriptionProcessor_ || !analytics_) {
        throw std::invalid_argument("CallController needs every collaborator but the capture services");
    }
    currentConnection_ = makeConnection_();
}

// The loops hold only weak pointers, so they do not keep the controller alive; cancelling them
// here lets them end instead of waiting on their sequences.
CallController::~CallController() {
    for (const auto& task : callTasks_) task.cancel();
    cameraActivationTask_.cancel();
    listeningDebounceTask_.cancel();
}

// Returns a copy of the shared pointer taken under the lock, so the caller's connection stays
// alive even if start() swaps in another one meanwhile.
std::shared_ptr<socket::Connection> CallController::connection() const {
    std::lock_guard lock(connectionMutex_);
    return currentConnection_;
}

// For sends whose failure the caller has to hear about: a missing connection throws here, whereas
// notify() and sendVisual() quietly do nothing.
std::shared_ptr<socket::Connection> CallController::requireConnection() const {
    auto connection = this->connection();
    if (!connection) throw std::runtime_error("the call has no connection");
    return connection;
}

// Feeds a sequence to one handler, strictly one element at a time: the next element is not taken
// until the handler has finished, which keeps messages in order but lets a slow handler hold back
// those behind it. The controller is locked anew for each element and released before the next
// wait, so an idle loop owns nothing.
template <class Sequence, class Element>
ck::Task<void> CallController::follow(std::weak_ptr<CallController> weak, Sequence sequence,
                                      ck::Task<void> (CallController::*handle)(Element)) {
    for (;;) {
        auto element = co_await sequence.next();
        // Cancellation is checked after the wait as well, so an element that arrives together with
        // the cancellation is dropped rather than handled.
        if (!element || ck::isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) continue;
        co_await ((*self).*handle)(std::move(*element));
    }
}

// subscribedMuted is the mute state read at subscription. If it was false and the first value is
// false too, nothing is reported; if the first value is true, it counts as a change and goes to
// handleMuteChange(). Later values are all handed on by follow().
ck::Task<void> CallController::followMutes(std::weak_ptr<CallController> weak, ConversationMuteController::InputMutes mutes,
                                           bool subscribedMuted) {
    // The first value is the state at subscription, which is no change. The
    // bus keeps only its newest state for a slow reader, so a change made
    // meanwhile may arrive first in its place: that one is reported.
    auto first = co_await mutes.next();
    if (!first || ck::isCancelled()) co_return;
    if (*first != subscribedMuted) {
        if (auto self = weak.lock()) co_await self->handleMuteChange(*first);
    }
    co_await follow(std::move(weak), std::move(mutes), &CallController::handleMuteChange);
}

ck::Task<void> CallController::followMessages(std::weak_ptr<CallController> weak,
                                              websocket::AnyAsyncSequence<ServerMessage> messages) {
    co_await follow(std::move(weak), std::move(messages), &CallController::handleServerMessage);
    fernhollowlogger::Logger("Call").debug([] { return "call messages ended"; });
}

// The phase itself does not matter: whatever interruption the audio engine reports, the
// character's speech is cut.
ck::Task<void> CallController::handleInterruption(EnginePhase) { co_await interruptSpeech(); }

// MARK: lifecycle

ck::Task<void> CallController::start() {
    // Moves to the main executor before touching any member, so start() may be awaited from
    // another thread. The other public coroutines begin the same way.
    co_await ck::on(ck::mainExecutor());
    auto self = shared_from_this();  // the call outlives its own run
    // Both flags are reset because an earlier cancel() or pause() would otherwise carry over and
    // make the sends of this run return early or its audio start paused.
    isCancelled_ = false;
    isSuspended_ = false;

    bool sessionStarted = true;
    try {
        co_await animationController_->start();
    } catch (...) {
        logger_.error([message = fernhollowlogger::describeCurrentException()] { return "call local session failed error=" + message; });
        sessionStarted = false;
    }
    // Without a local session the run ends before any state is published and before a connection
    // is made, so there is nothing to tear down.
    if (!sessionStarted) co_return;
    yieldState(CallState::connecting);

    auto connection = makeConnection_();
    {
        // The lock covers just the swap and is released before the next co_await, so it is never
        // held across a suspension.
        std::lock_guard lock(connectionMutex_);
        currentConnection_ = connection;
    }
    if (!connection) {
        logger_.error([] { return "call socket failed error=no connection was made"; });
        co_await finishCall();
        co_return;
    }

    // All sequences are obtained before the socket is started further down, so the loops are
    // already subscribed when the connection begins to produce events and messages.
    const auto main = ck::mainExecutor();
    const std::weak_ptr<CallController> weak = self;
    auto eventLoop = ck::spawn(main, follow(weak, connection->events(), &CallController::handleConnectionEvent));
    auto messageLoop = ck::spawn(main, followMessages(weak, connection->messages()));
    // The subscription is made before the current mute state is read; followMutes() compares the
    // two to tell a real change from the initial value.
    auto mutes = muteController_->inputMutes();
    auto muteSubscription =
        ck::spawn(main, followMutes(weak, std::move(mutes), audioStates_.current().input.isMuted));
    auto phaseSubscription =
        ck::spawn(main, follow(weak, audioStates_.interruptions(), &CallController::handleInterruption));
    auto speechLoop = ck::spawn(main, follow(weak, speechPlayer_->events(), &CallController::handleSpeechEvent));
    // Kept in a member so that the destructor can cancel the loops too.
    callTasks_ = {eventLoop, messageLoop, muteSubscription, phaseSubscription, speechLoop};

    speechPlayer_->start();

    // Audio, character and socket start side by side, so the wait is about as long as the slowest
    // of them and not their sum. Each task catches its own errors: failed audio, for example, is
    // logged and the call goes on without it.
    auto audio = ck::spawn(main, [self]() -> ck::Task<void> {
        try {
            co_await self->audioController_->start();
        } catch (...) {
            self->logger_.error([message = fernhollowlogger::describeCurrentException()] { return "call audio failed error=" + message; });
            co_return;
        }
        // pause() may have run while the audio was still starting; pausing again here makes the
        // suspension hold for the engine that has just come up.
        if (self->isSuspended_) self->audioController_->pause();
    });
    auto character = ck::spawn(main, [animation = animationController_]() -> ck::Task<void> {
        try {
            co_await animation->waitIsReady();
        } catch (...) {
            // Readiness only orders the start; the call goes on either way.
        }
    });
    auto socketStart = ck::spawn(main, [self, connection]() -> ck::Task<bool> {
        try {
            co_await connection->start();
            co_return true;
        } catch (const ck::CancellationError&) {
            // The call ended while its socket was still connecting: no failure.
            self->logger_.info([] { return "call socket start cancelled"; });
            co_return false;
        } catch (...) {
            self->logger_.error([message = fernhollowlogger::describeCurrentException()] { return "call socket failed error=" + message; });
            co_return false;
        }
    });
    // The starts are joined one after another, but all are already running. join() also passes a
    // cancellation of start() to the task being awaited.
    co_await join(audio);
    co_await join(character);
    bool connected = false;
    try {
        connected = co_await join(socketStart);
    } catch (...) {
        // The start logged its own failure; only its cancellation reaches here.
        connected = false;
    }

    // An ended call announces nothing on a socket that never got ready.
    const bool ended = ck::isCancelled();
    // Tried even when the socket start failed, as long as the call was not cancelled;
    // announceCall() logs a failing send and returns normally.
    if (!ended) co_await announceCall(connection);

    if (connected && !ended) {
        // A pause() during the connecting phase may have sent its message before the socket was
        // ready, where notify() swallows the failure. The pause is therefore sent again here,
        // after the call has been announced, and the audio is not resumed.
        if (isSuspended_) {
            try {
                co_await connection->send(ClientMessage::sessionPause());
            } catch (...) {
                logger_.error(
                    [message = fernhollowlogger::describeCurrentException()] { return "call session pause failed error=" + message; });
            }
        } else {
            audioController_->resume();
            if (screenCapturing_) co_await screenCapturing_->prepare();
        }
    }

    // The cancellation handler works on this copy of the handles, so it does not depend on
    // callTasks_ still being filled.
    const auto tasks = callTasks_;
    try {
        // This is where the call spends its life. It ends when the message sequence finishes, or
        // when start() is cancelled: the handler then cancels every loop, the message loop among
        // them, and the wait returns.
        co_await ck::withCancellationHandler(messageLoop.value(), [tasks] {
            for (const auto& task : tasks) task.cancel();
        });
    } catch (...) {
        // A cancelled loop ends the call like a finished one.
    }

    // After a normal end of the messages the other four loops are still waiting on their own
    // sequences, so they are cancelled before the connection and the players are stopped.
    for (const auto& task : tasks) task.cancel();
    callTasks_.clear();
    // From here on reportMicrophoneState() sends nothing, until a later run receives callStarted
    // or sessionResumed.
    isConnectionReady_ = false;
    co_await connection->stop();
    co_await finishCall();
}

// The three messages go out in this order, each awaited before the next. The first one that throws
// skips the rest, and the error is logged instead of reaching start().
ck::Task<void> CallController::announceCall(std::shared_ptr<socket::Connection> connection) {
    try {
        co_await connection->send(ClientMessage::sessionStart());
        co_await connection->send(ClientMessage::callStarting());
        co_await connection->send(ClientMessage::callStart());
    } catch (...) {
        logger_.error([message = fernhollowlogger::describeCurrentException()] { return "call session failed error=" + message; });
    }
}

// Stops work that would otherwise act after the call is over: the camera search could still send a
// picture, and the pending debounce could switch the listening pose back on.
void CallController::cancelCueTasks() {
    cameraActivationTask_.cancel();
    listeningDebounceTask_.cancel();
    speechPlayer_->animationController()->setListening(false);
}

// The shared teardown of start(), used both when no connection could be made and after the message
// loop has ended. Cue tasks are cancelled first, before the speech player they act on is stopped.
ck::Task<void> CallController::finishCall() {
    yieldTranscript(TranscriptEvent::cleared());
    cancelCueTasks();
    audioController_->stop();
    speechPlayer_->stop();
    co_await animationController_->stop();
    co_await stopCaptures();
    co_await transcriptionProcessor_->reset();
}

ck::Task<void> CallController::stopCaptures() {
    if (screenCapturing_) co_await screenCapturing_->stopCapture();
    if (cameraCapturing_) co_await cameraCapturing_->stopCapture();
}

// Ends the local side of the call: a second call returns at once, and the flag makes later user
// sends return without an error. The audio, the speech player and the connection are not stopped
// here; that happens at the end of start().
ck::Task<void> CallController::cancel() {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    isCancelled_ = true;
    // Holds the controller through the awaits below, in case the caller drops its last reference
    // meanwhile.
    auto self = shared_from_this();
    yieldTranscript(TranscriptEvent::cleared());
    cancelCueTasks();
    co_await animationController_->terminate();
    co_await stopCaptures();
    co_await transcriptionProcessor_->reset();
}

// Does nothing when already suspended. The flag is set before the first await, so a second pause()
// arriving during it returns at once, and start() sees the suspension if it is still connecting.
ck::Task<void> CallController::pause() {
    co_await ck::on(ck::mainExecutor());
    if (isSuspended_) co_return;
    isSuspended_ = true;
    auto self = shared_from_this();
    // Speech is cut before the player is paused and before sessionPause goes out, so the server
    // gets the speech stop first and the pause after it.
    co_await interruptSpeech();
    speechPlayer_->pause();
    audioController_->pause();
    co_await notify(ClientMessage::sessionPause());
}

// Undoes pause() and does nothing without one. The speech cut by pause() is not replayed by any
// step here; just the audio, the player and the session continue.
ck::Task<void> CallController::resume() {
    co_await ck::on(ck::mainExecutor());
    if (!isSuspended_) co_return;
    isSuspended_ = false;
    auto self = shared_from_this();
    audioController_->resume();
    speechPlayer_->resume();
    co_await notify(ClientMessage::sessionResume());
}

void CallController::toggleMute() {
    ck::assertMainThread();
    muteController_->toggleInputMute();
}

void CallController::toggleOutputMute() {
    ck::assertMainThread();
    muteController_->toggleOutputMute();
}

// MARK: connection events and the microphone

ck::Task<void> CallController::handleConnectionEvent(websocket::WebSocketEvent event) {
    ck::assertMainThread();
    if (std::holds_alternative<websocket::Connecting>(event)) {
        yieldTranscript(TranscriptEvent::cleared());
        yieldState(CallState::connecting);
    } else if (const auto* disconnect = std::get_if<websocket::Disconnect>(&event)) {
        yieldTranscript(TranscriptEvent::cleared());
        botOutput_->yield(BotOutputEvent::cleared());
        // A disconnect with an error is shown as a failed connection, one without as a plain
        // disconnect.
        yieldState(disconnect->error ? CallState::connectionFailed : CallState::disconnected);
        // The link is gone: nothing about this cut goes to the server.
        (void)speechPlayer_->interrupt();
    } else if (std::holds_alternative<websocket::ReconnectStart>(event)) {
        yieldTranscript(TranscriptEvent::cleared());
        yieldState(CallState::reconnecting);
    } else if (const auto* end = std::get_if<websocket::ReconnectEnd>(&event)) {
        yieldState(end->success ? CallState::connected : CallState::connectionFailed);
    } else {
        // Other socket events leave the call alone and must return here, because the reset below
        // would throw away a transcription in progress.
        co_return;
    }
    co_await transcriptionProcessor_->reset();
}

// The character's pose changes whether or not the server is ready; the report to the server
// depends on readiness.
ck::Task<void> CallController::handleMuteChange(bool muted) {
    setListening(!muted);
    co_await reportMicrophoneState(muted);
}

ck::Task<void> CallController::reportMicrophoneState(bool muted) {
    // Changes made before the server has accepted the call are not queued. They are not lost
    // either: callStarted and sessionResumed set the flag and then send the state current at that
    // moment.
    if (!isConnectionReady_) co_return;
    // Each change is sent as a pair: muting gives pttStop then muteStart, unmuting gives pttStart
    // then muteStop.
    co_await notify(muted ? ClientMessage::pttStop() : ClientMessage::pttStart());
    co_await notify(muted ? ClientMessage::muteStart() : ClientMessage::muteStop());
}

ck::Task<void> CallController::reportMicrophoneStateNow() {
    co_await reportMicrophoneState(audioStates_.current().input.isMuted);
}

// Switching on is delayed, switching off is immediate. An unmute followed by a mute 20 ms later
// cancels the 50 ms wait, so the character is neither interrupted nor shown listening. Each call
// cancels the previous wait, so at most one debounce counts.
void CallController::setListening(bool on) {
    listeningDebounceTask_.cancel();
    if (on) {
        listeningDebounceTask_ = ck::spawn(ck::mainExecutor(), [weak = weak_from_this()]() -> ck::Task<void> {
            try {
                co_await ck::sleepFor(listeningDebounce);
            } catch (const ck::CancellationError&) {
                co_return;
            }
            if (ck::isCancelled()) co_return;
            // The controller is locked only after the wait, so a pending debounce does not prolong
            // its life.
            auto self = weak.lock();
            if (!self) co_return;
            co_await self->interruptSpeech();
            self->speechPlayer_->animationController()->setListening(true);
        });
        return;
    }
    speechPlayer_->animationController()->setListening(false);
    // The microphone going off marks the end of what the user said, so the current screen and
    // camera pictures are sent along as context.
    attachVisualContextLater();
}

// MARK: sends

ck::Task<void> CallController::notify(ClientMessage message) {
    auto connection = this->connection();
    if (!connection) co_return;
    try {
        co_await connection->send(std::move(message));
    } catch (...) {
        // Informational: the call goes on without it.
    }
}

// Sends from a separate task so that the caller, often the message loop, does not wait for the
// socket. The task owns the controller until the send is over, and its order relative to later
// sends is not fixed.
void CallController::notifyLater(ClientMessage message) {
    ck::spawn(ck::mainExecutor(), [self = shared_from_this(), message = std::move(message)]() -> ck::Task<void> {
        co_await self->notify(message);
    });
}

ck::Task<void> CallController::sendVisual(std::optional<images::CompressedImage> frame, VisualKind kind, bool respond) {
    if (!frame) co_return;
    auto connection = this->connection();
    if (!connection) co_return;
    try {
        co_await connection->sendVisual(std::move(*frame), kind, respond);
    } catch (...) {
        // Context only: a lost picture does not stop the turn.
    }
}

// Fetches and sends both pictures side by side and returns when both are done. Neither asks for an
// answer, and a missing frame or failed send is skipped, so a caller can go on to send the text
// that does.
ck::Task<void> CallController::attachVisualContext() {
    const auto main = ck::mainExecutor();
    auto screen = ck::spawn(main, [self = shared_from_this()]() -> ck::Task<void> {
        co_await self->sendVisual(co_await latestFrameOf(self->screenCapturing_), VisualKind::screenshot, false);
    });
    auto camera = ck::spawn(main, [self = shared_from_this()]() -> ck::Task<void> {
        co_await self->sendVisual(co_await latestFrameOf(self->cameraCapturing_), VisualKind::camera, false);
    });
    co_await join(screen);
    co_await join(camera);
}

void CallController::attachVisualContextLater() {
    ck::spawn(ck::mainExecutor(),
              [self = shared_from_this()]() -> ck::Task<void> { co_await self->attachVisualContext(); });
}

// MARK: server messages and speech

ck::Task<void> CallController::handleServerMessage(ServerMessage message) {
    ck::assertMainThread();
    auto self = shared_from_this();
    // The message is tested against one kind after another and at most one branch runs.
    if (message.get<ServerMessage::callStarted>()) {
        yieldTranscript(TranscriptEvent::cleared());
        yieldState(CallState::connected);
        // Must be set before the report below, which would otherwise return without sending.
        isConnectionReady_ = true;
        co_await reportMicrophoneStateNow();
    } else if (const auto* effect = message.get<ServerMessage::effectStart>()) {
        // The character-controller agent plays its own effects.
        if (!CharacterControllerState::effectNames().contains(effect->id)) {
            speechPlayer_->animationController()->play(effect->id);
        }
    } else if (const auto* card = message.get<ServerMessage::onboardingCard>()) {
        onboarding_->yield(OnboardingEvent{card->card});
    } else if (const auto* highlight = message.get<ServerMessage::onboardingHighlight>()) {
        onboarding_->yield(OnboardingEvent{highlight->highlight});
    } else if (message.get<ServerMessage::speechStarted>()) {
        // The user has begun to speak, so a camera search still running must not send a picture
        // that asks for an answer of its own.
        cameraActivationTask_.cancel();
        onboarding_->yield(OnboardingEvent{OnboardingEvent::UserStartedSpeaking{}});
        yieldTranscript(TranscriptEvent::cleared());
        // The cut is awaited, so characterSpeechStop is sent before responseCancel; the cancel and
        // the pictures then go out without holding up the message loop.
        co_await interruptSpeech();
        notifyLater(ClientMessage::responseCancel());
        attachVisualContextLater();
    } else if (const auto* animation = message.get<ServerMessage::startAnimation>()) {
        speechPlayer_->animationController()->execute(animation->command);
        notifyLater(ClientMessage::animationStarted(animation->command.name));
    } else if (const auto* delta = message.get<ServerMessage::inputAudioDelta>()) {
        yieldTranscript(TranscriptEvent::delta(delta->event.delta));
        // Partial text only updates the interim transcription; appendFinal() takes the completed
        // transcript, and commit() follows when the character starts to speak.
        co_await transcriptionProcessor_->updateInterim(delta->event.delta);
    } else if (const auto* completed = message.get<ServerMessage::inputAudioCompleted>()) {
        yieldTranscript(TranscriptEvent::cleared());
        co_await transcriptionProcessor_->appendFinal(completed->event.transcript);
    } else if (const auto* output = message.get<ServerMessage::botOutput>()) {
        botOutput_->yield(BotOutputEvent::delta(output->text, output->responseId));
    } else if (message.get<ServerMessage::sessionResumed>()) {
        yieldTranscript(TranscriptEvent::cleared());
        yieldState(CallState::connected);
        isConnectionReady_ = true;
        co_await reportMicrophoneStateNow();
        // The report above speaks only of the microphone, so a call that is still suspended tells
        // the resumed session again that it is paused.
        if (isSuspended_) co_await notify(ClientMessage::sessionPause());
    }
    // Every other message leaves the call as it is.
}

// Receives events from the speech loop and directly from interruptSpeech(). The two call each
// other: a start during a system interruption leads to a cut, whose event comes back here.
ck::Task<void> CallController::handleSpeechEvent(SpeechEvent event) {
    ck::assertMainThread();
    auto self = shared_from_this();
    if (const auto* started = std::get_if<SpeechEvent::Started>(&event.value)) {
        // The character starting to answer closes the user's turn, so the collected transcription
        // is committed before the start is reported.
        co_await transcriptionProcessor_->commit();
        co_await notify(ClientMessage::characterSpeechStart(started->speechID));
        // Speech that begins while the system holds the audio is stopped at once.
        if (audioStates_.current().isInterrupted) co_await interruptSpeech();
    } else if (const auto* interrupted = std::get_if<SpeechEvent::Interrupted>(&event.value)) {
        // Without stop details there is no speech id or played time to report, and the cut is not
        // counted as a barge-in either.
        if (!interrupted->stop) co_return;
        co_await notify(ClientMessage::characterSpeechStop(interrupted->stop->speechID, interrupted->stop->playedMs));
        auto connection = this->connection();
        analytics_->track(
            ConversationAnalytics::BargeIn{connection ? connection->sessionId() : std::optional<std::string>()});
    } else if (const auto* completed = std::get_if<SpeechEvent::Completed>(&event.value)) {
        botOutput_->yield(BotOutputEvent::completed());
        co_await notify(ClientMessage::characterSpeechDone(completed->speechID));
        // A reply over: what its audio and the figure's frames took goes back.
        platform::releaseFreeMemory();
    }
}

// The one way to cut speech and have it reported: the event returned by the player is handled
// right here and awaited, so the stop message precedes whatever the caller sends next. When
// interrupt() returns nothing, nothing is sent.
ck::Task<void> CallController::interruptSpeech() {
    if (auto event = speechPlayer_->interrupt()) co_await handleSpeechEvent(std::move(*event));
}

// MARK: the user's messages

ck::Task<void> CallController::setUserTyping(bool typing) {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    auto connection = requireConnection();
    co_await connection->send(typing ? ClientMessage::typingStart() : ClientMessage::typingStop());
}

// A turn without a connection or session id is still recorded, with empty text as its session id.
void CallController::recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) {
    ck::assertMainThread();
    auto connection = this->connection();
    auto sessionId = connection ? connection->sessionId() : std::nullopt;
    analytics_->track(ConversationAnalytics::TurnSubmit{sessionId.value_or(""), inputMethod, messageLength});
}

// The order matters: the character is silenced, the pictures are sent as context, and the text
// comes last because it is what asks for an answer. The connection is looked up after those
// awaits, so the text goes to the one current by then; a missing connection or failed send reaches
// the caller as an exception.
ck::Task<void> CallController::send(std::string text) {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    auto self = shared_from_this();
    co_await interruptSpeech();
    co_await attachVisualContext();
    auto connection = requireConnection();
    co_await connection->send(ClientMessage::conversationItemCreate(text));
}

ck::Task<void> CallController::send(OutboundMessage message) {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    auto self = shared_from_this();
    co_await interruptSpeech();
    co_await attachVisualContext();
    // Text of whitespace only becomes empty here, so it counts as no text when the answering item
    // is chosen.
    const std::string text(platform::trimmedWhitespace(message.text));
    std::vector<images::CompressedImage> images;
    for (auto& attachment : message.attachments) {
        if (auto* image = std::get_if<images::CompressedImage>(&attachment.payload)) images.push_back(std::move(*image));
    }
    if (images.empty() && text.empty()) co_return;
    auto connection = requireConnection();
    // The text, or without one the last picture, is the one item that asks for an answer.
    for (std::size_t i = 0; i < images.size(); ++i) {
        // With two pictures and no text, i = 0 gives false and i = 1 gives true, since 1 + 1
        // equals 2. With any text both are false and the text sent afterwards asks instead, so the
        // message leads to one answer, not several.
        const bool respond = text.empty() && i + 1 == images.size();
        co_await connection->sendVisual(std::move(images[i]), VisualKind::screenshot, respond);
    }
    if (!text.empty()) co_await connection->send(ClientMessage::conversationItemCreate(text));
}

// Sends pictures ahead of the message they belong to, one by one and without asking for an answer.
// Attachments that are not pictures are skipped, and a failed send is dropped inside sendVisual().
ck::Task<void> CallController::stageAttachments(std::vector<Attachment> attachments) {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    auto self = shared_from_this();
    for (auto& attachment : attachments) {
        if (auto* image = std::get_if<images::CompressedImage>(&attachment.payload)) {
            co_await sendVisual(std::move(*image), VisualKind::screenshot, false);
        }
    }
}

ck::Task<void> CallController::perform(CallAction action) {
    co_await ck::on(ck::mainExecutor());
    if (isCancelled_) co_return;
    if (const auto* bio = std::get_if<CallAction::ConfirmBio>(&action.value)) {
        auto connection = requireConnection();
        co_await connection->send(ClientMessage::onboardingBioConfirm(bio->stepId, bio->editedText));
    } else {
        // Every action other than a confirmed bio ends up here and starts the camera search. It
        // runs in the background, so perform() returns before a picture is found.
        startCameraActivation();
    }
}

void CallController::startCameraActivation() {
    // A repeated request replaces the running search, so two searches do not each send a picture.
    // The new task gets copies of the connection and camera and holds no reference to the
    // controller.
    cameraActivationTask_.cancel();
    cameraActivationTask_ = ck::spawn(ck::mainExecutor(), activateCamera(connection(), cameraCapturing_));
}

}  // namespace lumora::core
