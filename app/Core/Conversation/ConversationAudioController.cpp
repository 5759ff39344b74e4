/*
 * Runs the audio of a call in phases. Startup settles the microphone permission, takes the engine
 * intents and leaves the controller connecting; the first resume then attaches the uplink tap and
 * goes live. Pausing gives up tap and intents, resuming takes them again, and stopping returns to
 * idle, after which a new start is possible. Tapped buffers travel as byte blocks through the
 * broadcast to the connection's subscription. Apart from that, the monitor turns engine states and
 * activations into streams, fed by background tasks that are cancelled when their stream ends.
 */
#include "Core/Conversation/ConversationAudioController.h"

#include <cstring>
#include <mutex>

#include "AudioEngineCore/Tap.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskUtilities.h"

namespace lumora::core {

using namespace concurrencykit;
using audioenginecore::EnginePhase;
using audioenginecore::EnginePauseReason;
using audioenginecore::Intent;
using audioenginecore::MicrophonePermission;
using analytics::AnalyticsInteractionSource;

namespace {

const std::set<Intent> kVoiceIntents = {Intent::playback, Intent::voiceProcessing};
const std::set<Intent> kPlaybackIntents = {Intent::playback};

}  // namespace

std::optional<std::vector<std::uint8_t>> uplinkBlock(const platform::audio::PCMBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    const std::uint32_t bits = buffer.format().streamDescription().bitsPerChannel;
    const platform::audio::BufferList* list = buffer.bufferList();
    if (frames == 0 || bits < 8 || list == nullptr || list->numberBuffers < 1 || (*list)[0].data == nullptr) {
        return std::nullopt;
    }
    // Widened before multiplying, so the product is not computed in 32 bits. With 320 frames of 16
    // bits: 320 * (16 / 8) = 640 bytes.
    const std::size_t bytes = std::size_t{frames} * (bits / 8);
    // A buffer shorter than its frame count implies is refused whole, since the copy would read
    // past its end.
    if (bytes > (*list)[0].dataByteSize) return std::nullopt;
    std::vector<std::uint8_t> block(bytes);
    std::memcpy(block.data(), (*list)[0].data, bytes);
    return block;
}

OutgoingAudioTap makeOutgoingAudioTap(OutgoingAudio audio) {
    return OutgoingAudioTap{[audio = std::move(audio)]() -> std::shared_ptr<audioenginecore::AudioTap> {
        const platform::audio::AudioFormat uplink(platform::audio::CommonFormat::int16, 16000, 1, true);
        return std::make_shared<audioenginecore::Tap>(
            "outgoing audio", uplink, [audio](const platform::audio::PCMBuffer& buffer, const platform::audio::AudioTime&) {
                if (auto block = uplinkBlock(buffer)) audio(std::move(*block));
            });
    }};
}

OutgoingAudio OutgoingAudioBroadcast::publisher() const {
    return OutgoingAudio{[blocks = blocks_](std::vector<std::uint8_t> block) { blocks->send(std::move(block)); }};
}

namespace {

Task<void> forwardBlocks(std::shared_ptr<OutgoingAudioBroadcast::Blocks::Updates> updates,
                         StreamContinuation<std::vector<std::uint8_t>> out) {
    while (auto block = co_await updates->next()) {
        if (out.yield(std::move(*block)).kind == YieldResult<std::vector<std::uint8_t>>::Kind::terminated) co_return;
    }
}

}  // namespace

pipecattransportwebsocket::UplinkAudioLink OutgoingAudioBroadcast::link() const {
    pipecattransportwebsocket::UplinkTransport transport = [blocks = blocks_] {
        // Subscribed here, not in the task, so no block published after this call is missed.
        auto updates = blocks->subscribe();
        // This buffer has no limit, unlike the broadcast before it, so blocks already forwarded
        // wait here for a slow reader instead of being dropped.
        auto [stream, continuation] = makeStream<std::vector<std::uint8_t>>(BufferingPolicy::unbounded());
        auto task = spawn(globalExecutor(), forwardBlocks(std::move(updates), continuation));
        continuation.setOnTermination([task](StreamTermination) { task.cancel(); });
        return std::move(stream);
    };
    return {std::move(transport), pipecattransportwebsocket::uplinkFormat()};
}

// Completed only in this file, so code elsewhere cannot build the tag and has to go through
// `make`. That guarantees a shared owner, which `shared_from_this` in `start` needs; the
// constructor stays public for `make_shared`.
struct DefaultConversationAudioController::Private {};

std::shared_ptr<DefaultConversationAudioController> DefaultConversationAudioController::make(
    audioengine::AudioEngine& engine, std::shared_ptr<SpeechPlayer> speechPlayer, OutgoingAudioTap outgoingAudioTap,
    MicrophonePermissionReader permission, std::shared_ptr<MicrophoneAnalyticsProtocol> analytics,
    std::shared_ptr<CharacterMusicPlayer> musicPlayer, std::shared_ptr<AudioActivityController> activity) {
    return std::make_shared<DefaultConversationAudioController>(
        Private{}, engine, std::move(speechPlayer), std::move(outgoingAudioTap), std::move(permission), std::move(analytics),
        std::move(musicPlayer), std::move(activity));
}

DefaultConversationAudioController::DefaultConversationAudioController(
    Private, audioengine::AudioEngine& engine, std::shared_ptr<SpeechPlayer> speechPlayer,
    OutgoingAudioTap outgoingAudioTap, MicrophonePermissionReader permission,
    std::shared_ptr<MicrophoneAnalyticsProtocol> analytics, std::shared_ptr<CharacterMusicPlayer> musicPlayer,
    std::shared_ptr<AudioActivityController> activity)
    : engine_(&engine),
      speechPlayer_(std::move(speechPlayer)),
      activity_(std::move(activity)),
      musicPlayer_(std::move(musicPlayer)),
      outgoingAudioTap_(std::move(outgoingAudioTap)),
      permission_(std::move(permission)),
      analytics_(std::move(analytics)) {}

// A running startup holds the controller weakly and is left to end by itself.
DefaultConversationAudioController::~DefaultConversationAudioController() {
    intentsToken_.reset();
    outgoingAudioTapToken_.reset();
    botSpeakingToken_.reset();
}

Task<void> DefaultConversationAudioController::start() {
    // Keeps the controller alive over the await, because the catch block below still reads its
    // members.
    auto self = shared_from_this();
    // A task that exists is joined, not repeated: a second caller shares its result, and after a
    // successful startup the handle stays set until `stop`.
    if (startupTask_.valid()) {
        co_await startupTask_.value();
        co_return;
    }
    startupTask_ = spawn(mainExecutor(), startup(weak_from_this()));
    // Example: this start takes generation 1, `stop` makes it 2 and a new start 3. When the first
    // one then fails with CancellationError, 3 differs from 1 and the newer task handle stays.
    const std::uint64_t generation = ++startupGeneration_;
    auto task = startupTask_;
    try {
        co_await task.value();
    } catch (...) {
        // Only this startup's failure clears it: a stop and a new start may have come meanwhile.
        if (startupGeneration_ == generation) startupTask_ = {};
        throw;
    }
}

Task<void> DefaultConversationAudioController::startup(std::weak_ptr<DefaultConversationAudioController> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    // Only an undetermined permission leads to the prompt; a denied one goes straight on, and the
    // call starts with playback alone.
    const MicrophonePermission asked = self->permission_();
    if (asked == MicrophonePermission::undetermined) {
        auto analytics = self->analytics_;
        self.reset();  // the prompt may take long: do not keep the call alive for it
        if (analytics) analytics->track(MicrophoneAnalytics::PermissionPrompt{"microphone", AnalyticsInteractionSource::inCall});
        const bool granted = co_await audioenginecore::microphonepermission::request(asked);
        if (analytics) {
            analytics->track(MicrophoneAnalytics::PermissionResult{
                "microphone", granted ? analytics::PermissionResult::granted : analytics::PermissionResult::denied,
                AnalyticsInteractionSource::inCall});
        }
        self = weak.lock();
        if (!self) co_return;
    }
    // Throws if `stop` came during the prompt, before anything is acquired. From here on nothing
    // suspends, so a `stop` on the main thread comes either before all of this or after it.
    checkCancellation();
    self->acquireIntents();
    self->botSpeakingToken_.reset();
    if (self->activity_ && self->speechPlayer_) {
        auto follower = spawn(mainExecutor(), followBotSpeaking(self->speechPlayer_->events(), self->activity_));
        self->botSpeakingToken_.emplace(makeCancelAction(std::move(follower)));
    }
    if (self->musicPlayer_) self->musicPlayer_->start();
    // Until this line the phase is idle, so a `pause` or `resume` during startup does nothing.
    self->phase_ = Phase::connecting;
}

Task<void> DefaultConversationAudioController::followBotSpeaking(AsyncStream<SpeechEvent> events,
                                                                 std::shared_ptr<AudioActivityController> activity) {
    while (auto event = co_await events.next()) {
        checkCancellation();
        activity->setBotSpeaking(std::holds_alternative<SpeechEvent::Started>(event->value));
    }
}

void DefaultConversationAudioController::acquireIntents() {
    const bool granted = permission_() == MicrophonePermission::granted;
    // Released first: `emplace` evaluates its argument before dropping the old token, so without
    // this the old and new intents would overlap. The permission is read anew each time, so one
    // granted while the call was paused adds voice processing on resume.
    intentsToken_.reset();
    intentsToken_.emplace(engine_->acquire(granted ? kVoiceIntents : kPlaybackIntents));
}

void DefaultConversationAudioController::goLive() {
    phase_ = Phase::live;
    outgoingAudioTapToken_.reset();
    outgoingAudioTapToken_.emplace(engine_->voiceProcessingUnit().attach(outgoingAudioTap_()));
    if (activity_) activity_->start();
}

// Goes live from connecting or paused. Only the paused path takes the intents and restarts the
// music, because `pause` gave them up, while a connecting call still holds those from startup.
void DefaultConversationAudioController::resume() {
    switch (phase_) {
        case Phase::idle:
        case Phase::live: return;
        case Phase::paused:
            acquireIntents();
            if (musicPlayer_) musicPlayer_->start();
            [[fallthrough]];
        case Phase::connecting: goLive(); return;
    }
}

// Also works while connecting, and a later `resume` then goes the longer, paused way. The
// bot-speaking follower keeps running, and the startup handle stays set, so calling `start` now
// does not end the pause.
void DefaultConversationAudioController::pause() {
    if (phase_ == Phase::idle) return;
    phase_ = Phase::paused;
    outgoingAudioTapToken_.reset();
    intentsToken_.reset();
    if (activity_) activity_->stop();
    if (musicPlayer_) musicPlayer_->pause();
}

// Unlike `pause` this runs in every phase, even idle, where resetting empty tokens does nothing.
// The startup is cancelled before its handle is cleared, since the empty handle no longer reaches
// the task.
void DefaultConversationAudioController::stop() {
    if (startupTask_.valid()) startupTask_.cancel();
    startupTask_ = {};
    ++startupGeneration_;
    phase_ = Phase::idle;
    intentsToken_.reset();
    outgoingAudioTapToken_.reset();
    botSpeakingToken_.reset();
    if (activity_) activity_->stop();
    if (musicPlayer_) musicPlayer_->stop();
}

ConversationAudioMonitor::ConversationAudioMonitor(audioengine::AudioEngine& engine, MicrophonePermissionReader permission,
                                                   std::shared_ptr<platform::ApplicationActivation> activation)
    : engine_(&engine), permission_(std::move(permission)), activation_(std::move(activation)) {}

ConversationAudioState ConversationAudioMonitor::current() const {
    return ConversationAudioState::of(engine_->state(), permission_());
}

namespace {

// Where the engine's states and the application's activations meet. Each state
// is worked out and yielded under one lock, so the last one yielded is always
// the newest. It keeps the engine state its stream last gave and never reads
// the engine, which may be gone by the time a cancelled task next runs.
class AudioStateFeed {
public:
    AudioStateFeed(audioenginecore::EngineState initial, StreamContinuation<ConversationAudioState> out,
                   MicrophonePermissionReader permission)
        : engineState_(std::move(initial)), out_(std::move(out)), permission_(std::move(permission)) {}

    // False once the stream has ended.
    bool engineChanged(audioenginecore::EngineState state) {
        std::lock_guard lock(mutex_);
        engineState_ = std::move(state);
        return yieldLocked();
    }
    bool becameActive() {
        std::lock_guard lock(mutex_);
        return yieldLocked();
    }

private:
    // Call with `mutex_` held. The permission reader runs under that lock, so it must not call
    // back into this feed: `std::mutex` is not recursive.
    bool yieldLocked() {
        return out_.yield(ConversationAudioState::of(engineState_, permission_())).kind !=
               YieldResult<ConversationAudioState>::Kind::terminated;
    }

    std::mutex mutex_;
    audioenginecore::EngineState engineState_;
    StreamContinuation<ConversationAudioState> out_;
    MicrophonePermissionReader permission_;
};

// Hands each element of `triggers` to `step` until the sequence ends or `step` says stop.
template <class Sequence, class Step>
Task<void> forwardEach(Sequence triggers, Step step) {
    // Sequence and step are taken by value so that they live in the coroutine frame; the spawning
    // call's temporaries may be gone when the task resumes.
    while (auto element = co_await triggers.next()) {
        if (!step(*element)) co_return;
    }
}

}  // namespace

ConversationAudioMonitor::States ConversationAudioMonitor::operator()() const {
    auto [stream, continuation] = makeStream<ConversationAudioState>(BufferingPolicy::unbounded());
    auto feed = std::make_shared<AudioStateFeed>(engine_->state(), continuation, permission_);
    std::vector<TaskHandle<void>> tasks;
    tasks.push_back(spawn(globalExecutor(), forwardEach(engine_->states(), [feed](audioenginecore::EngineState state) {
                              return feed->engineChanged(std::move(state));
                          })));
    if (activation_) {
        tasks.push_back(spawn(globalExecutor(), forwardEach(activation_->becameActive(),
                                                            [feed](const auto&) { return feed->becameActive(); })));
    }
    // Holds copies of the handles, so ending the stream cancels every task even if neither the
    // engine nor the application has anything new to report.
    continuation.setOnTermination([tasks](StreamTermination) {
        for (const auto& task : tasks) task.cancel();
    });
    return States(std::move(stream));
}

namespace {

Task<void> forwardInterruptions(AsyncStream<audioenginecore::EngineState> states,
                                StreamContinuation<EnginePhase> out) {
    // Empty at first, so the first state is always examined: an engine already interrupted then is
    // reported.
    std::optional<EnginePhase> previous;
    while (auto state = co_await states.next()) {
        if (previous == state->phase) continue;
        // Records every new phase, not just the interrupting ones. Interrupted, running,
        // interrupted gives two reports; interrupted twice in a row, with only a mute change
        // between, gives one.
        previous = state->phase;
        const bool interrupts = state->phase == EnginePhase::paused(EnginePauseReason::interruption) ||
                                state->phase.kind == EnginePhase::Kind::failed;
        if (!interrupts) continue;
        if (out.yield(state->phase).kind == YieldResult<EnginePhase>::Kind::terminated) co_return;
    }
    // Reached when the engine's states end, so the reader's loop ends too; the return above needs
    // no finish because that stream is already over.
    out.finish();
}

}  // namespace

AsyncStream<EnginePhase> ConversationAudioMonitor::interruptions() const {
    auto [stream, continuation] = makeStream<EnginePhase>(BufferingPolicy::unbounded());
    auto task = spawn(globalExecutor(), forwardInterruptions(engine_->states(), continuation));
    continuation.setOnTermination([task](StreamTermination) { task.cancel(); });
    return std::move(stream);
}

}  // namespace lumora::core
