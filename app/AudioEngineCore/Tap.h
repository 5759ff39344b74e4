#pragma once

// Taps receive audio in fixed-length, time-stamped blocks on the "audio.tap"
// thread. A TapStream's real-time side queues every written buffer in a
// lock-free ring with a mark of its length and time; the tap thread cuts the
// queue into blocks of `blockFrames` frames stamped with the time of their
// first frame and hands them to the stream's TapGroup, which calls every
// tap's block in order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioTypes.h"
#include "AudioEngineCore/Consumer.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "AudioUtils/SampleBufferView.h"
#include "FernhollowLogger/Logger.h"
#include "VMRingBuffer/VMRingBuffer.h"

namespace lumora::audioenginecore {

class AudioTap {
public:
    virtual ~AudioTap() = default;
    virtual const std::string& name() const = 0;
    // Throws AudioError.
    virtual AudioTapBlock prepare(const platform::audio::AudioFormat& format, int maximumFrames) = 0;
    virtual void reset() = 0;
};

class Tap final : public AudioTap {
public:
    using Deliver = std::function<void(const platform::audio::PCMBuffer&, const platform::audio::AudioTime&)>;
    Tap(std::string name, std::optional<platform::audio::AudioFormat> target, Deliver deliver);

    const std::string& name() const override { return name_; }
    AudioTapBlock prepare(const platform::audio::AudioFormat& format, int maximumFrames) override;
    void reset() override {}

private:
    std::string name_;
    std::optional<platform::audio::AudioFormat> target_;
    Deliver deliver_;
    const fernhollowlogger::Logger& logger_;
};

// A tap block's length in time: never below 0.1 s.
struct TapBlock {
    Duration duration;

    explicit TapBlock(Duration duration) : duration(std::max(duration, Duration(std::chrono::milliseconds(100)))) {}
    bool operator==(const TapBlock&) const = default;

    // A whole number of hardware buffers close to the duration.
    int frames(int bufferFrames, double sampleRate) const;
};

class TapGroup final {
public:
    TapGroup() = default;
    TapGroup(const TapGroup&) = delete;
    TapGroup& operator=(const TapGroup&) = delete;

    // All or nothing; throws the AudioError of the first tap that cannot prepare. Worker only.
    void update(const std::vector<std::shared_ptr<AudioTap>>& taps, const platform::audio::AudioFormat& format,
                int maximumFrames);
    void removeAll();
    const std::vector<std::shared_ptr<AudioTap>>& taps() const noexcept { return taps_; }

    // Calls every block in order, under the group's lock (tap thread).
    void deliver(const platform::audio::PCMBuffer& buffer, const platform::audio::AudioTime& time);

private:
    std::mutex lock_;
    std::vector<AudioTapBlock> blocks_;
    std::vector<std::shared_ptr<AudioTap>> taps_;
};

struct TapStreamStatistics {
    std::int64_t blockFrames = 0;
    std::int64_t capacityFrames = 0;
    std::int64_t pendingFrames = 0;
    std::int64_t deliveredBlocks = 0;
    std::int64_t drains = 0;
    std::int64_t overflows = 0;
    std::int64_t droppedFrames = 0;

    bool operator==(const TapStreamStatistics&) const = default;
};

class TapStream final {
public:
    struct Mark {
        std::int64_t frames = 0;
        double sampleTime = 0;
        std::uint64_t hostTime = 0;
        std::uint32_t flags = 0;
    };

    struct Queue {
        Queue(vmringbuffer::VMRingBuffer<float> samples, vmringbuffer::VMRingBuffer<Mark> marks)
            : samples(std::move(samples)), marks(std::move(marks)) {}

        std::shared_ptr<audioutils::AudioThread> thread;
        std::shared_ptr<platform::audio::PCMBuffer> buffer;
        std::shared_ptr<TapGroup> group;
        vmringbuffer::VMRingBuffer<float> samples;
        vmringbuffer::VMRingBuffer<Mark> marks;
        std::atomic<std::int64_t> pendingFrames{0};
        std::atomic<bool> writing{false};
        platform::audio::StreamDescription format;
        std::vector<int> channels;
        int samplesPerFrame = 0;
        int blockFrames = 0;
        int maximumFrames = 0;
        double sampleRate = 0;
        double ticksPerFrame = 0;
        std::atomic<std::int64_t> headOffset{0};
        std::atomic<std::int64_t> deliveredBlocks{0};
        std::atomic<std::int64_t> drains{0};
        std::atomic<std::int64_t> overflows{0};
        std::atomic<std::int64_t> droppedFrames{0};

        void drain();
    };

    // Throws AudioError: formatRejected, or system(render, -108) when a ring cannot be made.
    TapStream(const platform::audio::AudioFormat& format, int blockFrames, int maximumFrames,
              std::shared_ptr<TapGroup> group, std::shared_ptr<audioutils::AudioThread> thread,
              const fernhollowlogger::Logger& logger);
    ~TapStream();
    TapStream(const TapStream&) = delete;
    TapStream& operator=(const TapStream&) = delete;

    // The real-time entry: queues the view whole or drops it and counts it.
    void write(const audioutils::SampleBufferView& view) noexcept;
    TapStreamStatistics statistics() const;

    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    int blockFrames() const noexcept { return blockFrames_; }
    const std::vector<int>& channels() const noexcept { return queue_->channels; }
    const std::shared_ptr<TapGroup>& group() const noexcept { return queue_->group; }

private:
    platform::audio::AudioFormat format_;
    int blockFrames_;
    std::shared_ptr<Queue> queue_;
    std::function<void()> registration_;
};

}  // namespace lumora::audioenginecore
