#pragma once

// Sound on the hotkey test: metering the microphone while the key is held,
// and the character's two recorded lines, sent to the renderer as speech so
// the face moves with them, with the audio the renderer hands back played
// locally on "onboarding reply".

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingContracts/RenderingEvent.h"

namespace lumora::platform::audio {
class PCMBuffer;
class AudioFormat;
}  // namespace lumora::platform::audio

namespace lumora::audioengine {
class AudioEngine;
class BufferPlayer;
}  // namespace lumora::audioengine

namespace lumora::onboarding {

// What a scripted reply needs from the renderer. Held weakly.
class ScriptedReplyRenderer {
public:
    virtual ~ScriptedReplyRenderer() = default;
    virtual void appendSpeechAudio(const std::string& id, const std::vector<float>& samples) = 0;
    virtual void completeSpeech(const std::string& id) = 0;
    virtual void interruptInference() = 0;
    virtual concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> renderingEvents() = 0;
};

// What the step needs from a scripted reply. Main thread only.
class OnboardingScriptedReplying {
public:
    virtual ~OnboardingScriptedReplying() = default;
    virtual void playIntro(const std::string& speechId, ScriptedReplyRenderer& renderer, audioengine::AudioEngine& engine) = 0;
    virtual void playReply(const std::string& speechId, ScriptedReplyRenderer& renderer, audioengine::AudioEngine& engine) = 0;
    virtual void stop(ScriptedReplyRenderer& renderer) = 0;
};

using AudioClip = std::shared_ptr<const platform::audio::PCMBuffer>;

// A clip from a compiled-in sound file: its channel 0 as one mono float channel at the file's
// rate. None (logged under `name`) for a file that cannot be read or does not store floats.
AudioClip loadClip(std::span<const std::uint8_t> bytes, std::string_view name);

class OnboardingScriptedReply final : public OnboardingScriptedReplying {
public:
    // Forwarding of the returned audio ends after this at the latest.
    static constexpr concurrencykit::Clock::Duration forwardingLimit = std::chrono::seconds(30);
    static constexpr double playerSeconds = 60;

    // Either clip may be absent (it failed to load): playing it does nothing.
    // `clock` times the watchdog; none = the system clock.
    OnboardingScriptedReply(AudioClip intro, AudioClip reply, std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    ~OnboardingScriptedReply() override;
    OnboardingScriptedReply(const OnboardingScriptedReply&) = delete;
    OnboardingScriptedReply& operator=(const OnboardingScriptedReply&) = delete;

    void playIntro(const std::string& speechId, ScriptedReplyRenderer& renderer, audioengine::AudioEngine& engine) override;
    void playReply(const std::string& speechId, ScriptedReplyRenderer& renderer, audioengine::AudioEngine& engine) override;
    void stop(ScriptedReplyRenderer& renderer) override;

    const std::shared_ptr<audioengine::BufferPlayer>& player() const noexcept { return player_; }
    const std::optional<concurrencykit::TaskHandle<void>>& outputSubscriberTask() const noexcept { return outputSubscriberTask_; }

private:
    void play(const AudioClip& clip, const std::string& speechId, ScriptedReplyRenderer& renderer,
              audioengine::AudioEngine& engine);
    std::shared_ptr<audioengine::BufferPlayer> playerFor(audioengine::AudioEngine& engine, double sampleRate);
    void startForwarding(const std::string& speechId,
                         concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
                         const std::shared_ptr<audioengine::BufferPlayer>& player);

    AudioClip intro_;
    AudioClip reply_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::optional<concurrencykit::TaskHandle<void>> outputSubscriberTask_;
    std::shared_ptr<audioengine::BufferPlayer> player_;
    std::function<void()> playerToken_;
};

// Raises `peak` (a float's bits) to the largest magnitude of channel 0 of
// `buffer` when that is strictly greater: one load and at most one store, no
// lock, no allocation. A buffer that is not float leaves it as it is.
void raisePeak(std::atomic<std::uint32_t>& peak, const platform::audio::PCMBuffer& buffer) noexcept;

class HotkeysAudio {
public:
    using Permission = std::function<concurrencykit::Task<bool>()>;

    // The metering tap's format: 16 kHz mono float, one record per process.
    static const platform::audio::AudioFormat& meterFormat();
    static constexpr const char* meterTapName = "onboarding mic";

    HotkeysAudio(Permission permission, std::shared_ptr<OnboardingScriptedReplying> scriptedReply);
    // Detaches a running tap; the input bus is left as it is.
    ~HotkeysAudio();
    HotkeysAudio(const HotkeysAudio&) = delete;
    HotkeysAudio& operator=(const HotkeysAudio&) = delete;

    // The engine must outlive this object or be replaced first. The same engine again does nothing;
    // another stops metering on the old one and closes the new one's input bus.
    void attach(audioengine::AudioEngine* engine);
    void startMetering();
    void stopMetering();
    float peak() const noexcept;
    // What the tap does with a delivered block; any thread.
    void deliver(const platform::audio::PCMBuffer& buffer) noexcept { raisePeak(*peak_, buffer); }
    bool isMetering() const noexcept { return static_cast<bool>(tapToken_); }

    const Permission& permission() const noexcept { return permission_; }
    OnboardingScriptedReplying& scriptedReply() const noexcept { return *scriptedReply_; }
    audioengine::AudioEngine* engine() const noexcept { return engine_; }
    std::shared_ptr<ScriptedReplyRenderer> renderer() const { return renderer_.lock(); }
    void setRenderer(std::weak_ptr<ScriptedReplyRenderer> renderer) { renderer_ = std::move(renderer); }

private:
    // Its own allocation, so a delivery that outlives this object touches only the cell.
    std::shared_ptr<std::atomic<std::uint32_t>> peak_;
    Permission permission_;
    std::shared_ptr<OnboardingScriptedReplying> scriptedReply_;
    audioengine::AudioEngine* engine_ = nullptr;
    std::weak_ptr<ScriptedReplyRenderer> renderer_;
    std::function<void()> tapToken_;
};

}  // namespace lumora::onboarding
