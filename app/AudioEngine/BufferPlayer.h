#pragma once

// Plays a stream of 32-bit float samples that a producer pushes in pieces of
// any size while earlier pieces still play (the character's speech). Three
// stages, each on one thread: the producer copies pieces into a pending queue
// under a short lock; the one process-wide "audio.playback" thread moves them
// into a lock-free ring; the real-time render block of the player's source
// node reads the ring, applies volume and fades, and wakes that thread when
// the ring runs low. Registered with the engine as a playback source.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioTypes.h"
#include "AudioEngine/PlaybackReport.h"
#include "AudioEngineCore/Graph.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioengine {

enum class PlaybackState : std::uint8_t { idle = 0, playing = 1, finished = 2, interrupted = 3 };
constexpr std::uint8_t rawStateCount(PlaybackState) noexcept { return 4; }
const char* toString(PlaybackState state) noexcept;

class BufferPlayer final : public audioenginecore::AudioSource {
public:
    // Pushed pieces not yet moved to the ring, oldest first; guarded by the queue's lock.
    struct Pending {
        std::deque<std::vector<float>> chunks;
        std::int64_t offset = 0;  // samples of the first chunk already in the ring
        std::int64_t total = 0;   // samples of every listed chunk, the moved part of the first included
    };
    struct Renderer;
    struct Queue;

    // Unplayed samples kept at most; beyond it the oldest whole chunks are dropped.
    static constexpr std::int64_t maximumBacklog = 7'864'320;
    // Ring samples at most.
    static constexpr std::int64_t maximumRingSamples = 2'097'152;

    // Never fails: without a ring or a playback thread the player accepts every call and
    // plays nothing (logged). `format` is that of the pushed samples and of the node.
    BufferPlayer(std::string name, platform::audio::AudioFormat format, bool flushesOnResume,
                 PlayerStateBlock<PlaybackState> onState, double bufferSeconds,
                 audioenginecore::AudioWorker& worker = audioenginecore::AudioWorker::shared());
    ~BufferPlayer() override;
    BufferPlayer(const BufferPlayer&) = delete;
    BufferPlayer& operator=(const BufferPlayer&) = delete;

    // Copies `count` samples (interleaved for an interleaved format); 0 does nothing. Any thread.
    void enqueue(const float* samples, std::int64_t count);
    // Keeps the array itself; even an empty one sets `playing`.
    void enqueue(std::vector<float> samples);
    // Only a non-empty float buffer of the player's rate, channels and layout; others are ignored.
    void enqueue(const platform::audio::PCMBuffer& buffer);

    // Asks the engine, on the worker, to make the playback path active.
    void start();
    // Playing: drops what is pending and fades the rest out over 10 ms. Otherwise nothing.
    void interrupt();
    // Interrupts, then on the worker: state idle and the path inactive.
    void stop();

    PlaybackState state() const noexcept { return playback_->state(); }
    // Seconds of whole frames rendered since the player was made; absent without a ring. Only grows.
    std::optional<double> renderedDuration() const noexcept;
    // Gain of every rendered sample, 0 … 1.
    void setVolume(float volume) noexcept;

    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    // Samples the ring holds (its rounded-up capacity), and those waiting in it; 0 without a ring.
    std::int64_t ringCapacity() const noexcept;
    std::int64_t bufferedSamples() const noexcept;

    // Playback-source hooks, on the audio worker.
    const std::string& name() const override { return name_; }
    void bind(audioenginecore::PlaybackRequest request) override;
    std::shared_ptr<platform::audio::AudioNode> makeNode(const platform::audio::AudioFormat& graphFormat) override;
    void detachNode() override;
    void suspend() override;
    void resume() override;

private:
    struct Binding;
    void flush();

    std::string name_;
    platform::audio::AudioFormat format_;
    std::shared_ptr<Renderer> renderer_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<PlaybackReport<PlaybackState>> playback_;
    bool flushesOnResume_;
    const fernhollowlogger::Logger& logger_;
    audioenginecore::AudioWorker* worker_;
    std::shared_ptr<platform::audio::AudioNode> node_;
    std::shared_ptr<Binding> binding_;
    bool isStarted_ = false;
    bool isStale_ = false;
    std::function<void()> queueRegistration_;
};

}  // namespace lumora::audioengine
