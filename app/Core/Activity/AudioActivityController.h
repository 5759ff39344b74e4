#pragma once

// The activity feed beside the call: follows whether a call is live and
// whether the character speaks, takes blocks of the system audio the user
// plays, and measures the engine's output level while the feature is on, a
// call is live and the microphone may be used. What it derives goes to the
// optional in-process activity component (`ActivityAudioNativeBridge`).
// Every operation may come from any thread and returns at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Audio/AudioTypes.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngineCore/AudioDevice.h"
#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/Token.h"
#include "Core/Activity/ActivityMusicCoordinator.h"

namespace lumora::core {

class AudioActivityController final : public std::enable_shared_from_this<AudioActivityController> {
public:
    // 32-bit float PCM, 16000 Hz, one channel, non-interleaved.
    static platform::audio::AudioFormat classifierFormat();
    static constexpr const char* meterName = "activity output level";

    // The engine outlives the controller.
    static std::shared_ptr<AudioActivityController> make(
        audioengine::AudioEngine& engine, std::function<audioenginecore::MicrophonePermission()> permission,
        platform::audio::AudioFormat format = classifierFormat(), ActivityQueues queues = {});
    ~AudioActivityController();

    void setFeatureEnabled(bool enabled);
    // A call went live / stopped being live.
    void start();
    void stop();
    void setBotSpeaking(bool speaking);
    void ingestSystemAudio(const audioutils::RawAudioBuffer& buffer);

    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    ActivityMusicCoordinator& coordinator() const noexcept { return *coordinator_; }
    // The level of the last output block the meter measured; 0 before any.
    float lastOutputLevel() const;

    struct Private;
    AudioActivityController(Private, audioengine::AudioEngine& engine,
                            std::function<audioenginecore::MicrophonePermission()> permission,
                            platform::audio::AudioFormat format, ActivityQueues queues);

private:
    struct State {
        bool enabled = true;
        bool live = false;
        bool attached = false;
        std::uint64_t generation = 0;
        float lastOutputLevel = 0;
        std::optional<concurrencykit::Token> meter;
    };

    void reconcile();
    void attachMeter();
    void detachMeter();

    audioengine::AudioEngine* engine_;
    const std::function<audioenginecore::MicrophonePermission()> permission_;
    const std::shared_ptr<ActivityMusicCoordinator> coordinator_;
    const platform::audio::AudioFormat format_;
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace lumora::core
