#pragma once

// The audio side of one call: asks for the microphone once, holds the engine
// intents the call needs, attaches the tap that carries the user's processed
// voice to the connection while the call is live, and releases all of it
// again. Each acquisition is a token; a released controller undoes them all.
// Main thread. Also the records that carry the call's audio, and the monitor
// that shows the engine to the user as a `ConversationAudioState`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/RemoveDuplicates.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Token.h"
#include "Core/Analytics/MicrophoneAnalytics.h"
#include "Core/Activity/AudioActivityController.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Conversation/ConversationAudioState.h"
#include "Core/Conversation/SpeechPlayer.h"
#include "MainLoop/ApplicationActivation.h"
#include "PipecatTransportWebsocket/AudioLink.h"

namespace lumora::core {

using MicrophonePermissionReader = std::function<audioenginecore::MicrophonePermission()>;

// Makes a new uplink tap each time it is called.
struct OutgoingAudioTap {
    std::function<std::shared_ptr<audioenginecore::AudioTap>()> make;
    std::shared_ptr<audioenginecore::AudioTap> operator()() const { return make(); }
};

// Takes one block of uplink audio (16 kHz mono 16-bit little-endian). Any thread.
struct OutgoingAudio {
    std::function<void(std::vector<std::uint8_t>)> send;
    void operator()(std::vector<std::uint8_t> block) const { send(std::move(block)); }
};

// The current voice level, for the interface's voice-activity effect. Any thread.
struct VoiceActivity {
    std::function<float()> level;
    float operator()() const { return level(); }
};

// The bytes of channel 0 of a delivered buffer; none for a buffer without
// frames, without a channel 0 or with samples narrower than 8 bits.
std::optional<std::vector<std::uint8_t>> uplinkBlock(const platform::audio::PCMBuffer& buffer);

// The call's uplink: taps named "outgoing audio" in the connection's uplink
// format that hand each delivered buffer to `audio` as one block.
OutgoingAudioTap makeOutgoingAudioTap(OutgoingAudio audio);

// The call's uplink as the call composition assembles it: the outgoing tap
// publishes each block into one 64-slot broadcast, which never makes the tap
// thread wait; the connection reads it through a subscription of its own,
// made anew each time it opens the microphone.
class OutgoingAudioBroadcast {
public:
    using Blocks = concurrencykit::Broadcast<std::vector<std::uint8_t>>;
    static constexpr std::int64_t kCapacity = 64;

    OutgoingAudioBroadcast() : blocks_(Blocks::make(kCapacity)) {}

    // Publishes each block into the broadcast (dropped while nobody reads).
    OutgoingAudio publisher() const;
    // The connection's side: each call subscribes and yields the blocks
    // published from then on, until the sequence is released.
    pipecattransportwebsocket::UplinkAudioLink link() const;
    const std::shared_ptr<Blocks>& blocks() const noexcept { return blocks_; }

private:
    std::shared_ptr<Blocks> blocks_;
};

class ConversationAudioController {
public:
    virtual ~ConversationAudioController() = default;
    // Fails only with CancellationError, when `stop()` cancelled the startup.
    virtual concurrencykit::Task<void> start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

class DefaultConversationAudioController final
    : public ConversationAudioController,
      public std::enable_shared_from_this<DefaultConversationAudioController> {
public:
    enum class Phase { idle, connecting, live, paused };

    // The engine outlives the controller.
    static std::shared_ptr<DefaultConversationAudioController> make(
        audioengine::AudioEngine& engine, std::shared_ptr<SpeechPlayer> speechPlayer, OutgoingAudioTap outgoingAudioTap,
        MicrophonePermissionReader permission, std::shared_ptr<MicrophoneAnalyticsProtocol> analytics,
        std::shared_ptr<CharacterMusicPlayer> musicPlayer = nullptr, std::shared_ptr<AudioActivityController> activity = nullptr);
    ~DefaultConversationAudioController() override;

    concurrencykit::Task<void> start() override;
    void stop() override;
    void pause() override;
    void resume() override;

    Phase phase() const noexcept { return phase_; }

    struct Private;
    DefaultConversationAudioController(Private, audioengine::AudioEngine& engine, std::shared_ptr<SpeechPlayer> speechPlayer,
                                       OutgoingAudioTap outgoingAudioTap, MicrophonePermissionReader permission,
                                       std::shared_ptr<MicrophoneAnalyticsProtocol> analytics,
                                       std::shared_ptr<CharacterMusicPlayer> musicPlayer,
                                       std::shared_ptr<AudioActivityController> activity);

private:
    static concurrencykit::Task<void> startup(std::weak_ptr<DefaultConversationAudioController> weak);
    void acquireIntents();
    void goLive();
    static concurrencykit::Task<void> followBotSpeaking(concurrencykit::AsyncStream<SpeechEvent> events,
                                                        std::shared_ptr<AudioActivityController> activity);

    audioengine::AudioEngine* engine_;
    std::shared_ptr<SpeechPlayer> speechPlayer_;
    std::shared_ptr<AudioActivityController> activity_;
    std::shared_ptr<CharacterMusicPlayer> musicPlayer_;
    OutgoingAudioTap outgoingAudioTap_;
    MicrophonePermissionReader permission_;
    std::shared_ptr<MicrophoneAnalyticsProtocol> analytics_;
    Phase phase_ = Phase::idle;
    concurrencykit::TaskHandle<void> startupTask_;
    std::uint64_t startupGeneration_ = 0;
    std::optional<concurrencykit::Token> intentsToken_;
    std::optional<concurrencykit::Token> outgoingAudioTapToken_;
    std::optional<concurrencykit::Token> botSpeakingToken_;
};

// The call's audio state for the call controller and the call screen.
class ConversationAudioMonitor {
public:
    using States = concurrencykit::RemoveDuplicates<ConversationAudioState>;

    // The engine outlives the monitor and its streams; `activation` may be null (no activations).
    ConversationAudioMonitor(audioengine::AudioEngine& engine, MicrophonePermissionReader permission,
                             std::shared_ptr<platform::ApplicationActivation> activation);

    // The state now, with the permission read now.
    ConversationAudioState current() const;
    // The state after every engine change and every activation of the
    // application (a permission changed meanwhile shows), repeats dropped.
    States operator()() const;
    // Engine phases that interrupt the call (paused by the system, failed), each change once.
    concurrencykit::AsyncStream<audioenginecore::EnginePhase> interruptions() const;

private:
    audioengine::AudioEngine* engine_;
    MicrophonePermissionReader permission_;
    std::shared_ptr<platform::ApplicationActivation> activation_;
};

}  // namespace lumora::core
