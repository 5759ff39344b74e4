#pragma once

// The character's voice from the voice connection to the loudspeaker, by way
// of the renderer: downlink blocks go to the animation controller, which
// drives lip sync and motion and hands the audio back in step with it; only
// that returned audio is queued into the speech `BufferPlayer` and heard. The
// player also keeps what the call needs to report a cut-off utterance (with
// the milliseconds actually heard) exactly once. Main thread; `events()` from
// any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/BufferPlayer.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Conversation/ConversationAnimationController.h"
#include "Core/Conversation/SpeechPlayer.h"
#include "PipecatTransportWebsocket/AudioLink.h"

namespace lumora::core {

// The utterance whose end has not been reported yet.
struct UnreportedSpeech {
    struct Playback {
        std::string speechID;
        std::optional<double> start;  // playback clock in seconds when it began
        bool operator==(const Playback&) const = default;
    };
    // Streaming in, its end (stop or completion) not yet taken.
    std::optional<std::string> speechID;
    // Whose end was taken last: its late audio does not make it unreported again.
    std::optional<std::string> lastReportedID;
    std::optional<Playback> playback;

    // Takes the end of the unreported utterance, with what was heard of it at
    // clock `reading`: 0 ms when its playback never began, none without a clock.
    std::optional<SpeechStop> takeStop(std::optional<double> reading);
    bool operator==(const UnreportedSpeech&) const = default;
};

class UnitySpeechPlayer final : public SpeechPlayer, public std::enable_shared_from_this<UnitySpeechPlayer> {
    struct Private {};

public:
    using DownlinkFrames = concurrencykit::Broadcast<pipecattransportwebsocket::AudioFrame>::Updates;
    // A new subscription to the call's downlink each time it is called.
    using Downlink = std::function<std::shared_ptr<DownlinkFrames>()>;

    // Nothing runs until `start()`.
    static std::shared_ptr<UnitySpeechPlayer> make(audioengine::AudioEngine& engine,
                                                   std::shared_ptr<audioengine::BufferPlayer> player,
                                                   std::shared_ptr<ConversationAnimationController> animationController,
                                                   Downlink downlink, pipecattransportwebsocket::AudioFormat downlinkFormat);
    UnitySpeechPlayer(Private, audioengine::AudioEngine& engine, std::shared_ptr<audioengine::BufferPlayer> player,
                      std::shared_ptr<ConversationAnimationController> animationController, Downlink downlink,
                      pipecattransportwebsocket::AudioFormat downlinkFormat);
    // Undoes what `start()` set up, without stopping the buffer player.
    ~UnitySpeechPlayer() override;
    UnitySpeechPlayer(const UnitySpeechPlayer&) = delete;
    UnitySpeechPlayer& operator=(const UnitySpeechPlayer&) = delete;

    concurrencykit::AsyncStream<SpeechEvent> events() override;
    // Adds the player to the engine and starts both loops; a second call replaces them.
    void start() override;
    void stop() override;
    // Interrupts the renderer's speech and stops the buffer player; nothing is reported.
    void pause() override;
    void resume() override;
    std::optional<SpeechEvent> interrupt() override;

    const UnreportedSpeech& unreportedSpeech() const noexcept { return unreportedSpeech_; }

private:
    static concurrencykit::Task<void> downlinkLoop(std::weak_ptr<UnitySpeechPlayer> weak,
                                                   std::shared_ptr<ConversationAnimationController> animationController,
                                                   std::shared_ptr<DownlinkFrames> frames, double sampleRate);
    static concurrencykit::Task<void> speechEventsLoop(std::weak_ptr<UnitySpeechPlayer> weak,
                                                       concurrencykit::AsyncStream<sdk::AudioEvent> events);
    void handle(const sdk::AudioEvent& event);
    void releaseTokens();

    std::shared_ptr<concurrencykit::Multicast<SpeechEvent>> events_;
    std::shared_ptr<ConversationAnimationController> animationController_;
    Downlink downlink_;
    pipecattransportwebsocket::AudioFormat downlinkFormat_;
    audioengine::AudioEngine* engine_;
    std::shared_ptr<audioengine::BufferPlayer> player_;
    std::function<void()> playerToken_, downlinkToken_, speechEventsToken_;
    UnreportedSpeech unreportedSpeech_;
};

// What the call controller holds: the speech player's operations go to the
// player; listening, animation commands and effects go to `animationController()`.
class CharacterSpeechRouter final : public SpeechPlayer {
public:
    CharacterSpeechRouter(std::shared_ptr<ConversationAnimationController> animationController,
                          std::shared_ptr<SpeechPlayer> player);

    concurrencykit::AsyncStream<SpeechEvent> events() override { return player_->events(); }
    void start() override { player_->start(); }
    void stop() override { player_->stop(); }
    void pause() override { player_->pause(); }
    void resume() override { player_->resume(); }
    std::optional<SpeechEvent> interrupt() override { return player_->interrupt(); }

    const std::shared_ptr<ConversationAnimationController>& animationController() const noexcept {
        return animationController_;
    }
    const std::shared_ptr<SpeechPlayer>& player() const noexcept { return player_; }

private:
    std::shared_ptr<ConversationAnimationController> animationController_;
    std::shared_ptr<SpeechPlayer> player_;
};

}  // namespace lumora::core
