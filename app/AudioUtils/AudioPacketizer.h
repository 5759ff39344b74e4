#pragma once

// Cuts a stream of float samples into packets of a fixed length, each
// stamped with the host time of its own first sample, whether it came from
// one block or straddled two. Whole packets are handed over in place; only an
// incomplete one is copied. One processing thread at a time; `reset` may come
// from the owner's control thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Audio/AudioTypes.h"

namespace lumora::audioutils {

namespace AudioTimebase {
// Host-clock ticks per second, computed once.
double hostTimeScale() noexcept;
}  // namespace AudioTimebase

namespace AudioMetering {
// Root mean square; 0 for an empty block.
float rms(const float* samples, int count) noexcept;
// Largest absolute value; 0 for an empty block.
float peak(const float* samples, int count) noexcept;
}  // namespace AudioMetering

class AudioPacketizer final {
public:
    AudioPacketizer(int frameLength, double sampleRate, double ticksPerSecond);
    AudioPacketizer(const AudioPacketizer&) = delete;
    AudioPacketizer& operator=(const AudioPacketizer&) = delete;

    int frameLength() const noexcept { return frameLength_; }
    double ticksPerSample() const noexcept { return ticksPerSample_; }
    int pending() const noexcept { return pending_.load(std::memory_order_acquire); }

    // `handler(samples, frameLength, time)`; everything it gets is valid only during the call.
    template <class Handler>
    void process(const float* samples, int count, const platform::audio::AudioTimeStamp& time, Handler&& handler) {
        if (!samples) return;
        int offset = 0;
        int waiting = pending_.load(std::memory_order_relaxed);
        if (waiting > 0) {
            const int k = std::min(count, frameLength_ - waiting);
            std::copy_n(samples, k, storage_.get() + waiting);
            if (waiting + k < frameLength_) {
                pending_.store(waiting + k, std::memory_order_release);
                return;
            }
            pending_.store(0, std::memory_order_release);
            const auto anchor = anchor_.load(std::memory_order_relaxed);
            platform::audio::AudioTimeStamp stamp;
            stamp.hostTime = anchor;
            stamp.flags = anchor != 0 ? platform::audio::kTimeStampHostTimeValid : 0;
            handler(static_cast<const float*>(storage_.get()), frameLength_, stamp);
            offset = k;
        }
        while (count - offset >= frameLength_) {
            const auto stamp = stampAt(time, offset);
            handler(samples + offset, frameLength_, stamp);
            offset += frameLength_;
        }
        const int remainder = count - offset;
        if (remainder > 0) {
            std::copy_n(samples + offset, remainder, storage_.get());
            pending_.store(remainder, std::memory_order_release);
            anchor_.store(stampAt(time, offset).hostTime, std::memory_order_relaxed);
        }
    }

    // Forgets the waiting samples.
    void reset() noexcept { pending_.store(0, std::memory_order_release); }

private:
    platform::audio::AudioTimeStamp stampAt(const platform::audio::AudioTimeStamp& time, int offset) const noexcept;

    int frameLength_;
    std::unique_ptr<float[]> storage_;
    double ticksPerSample_;
    std::atomic<int> pending_{0};
    std::atomic<std::uint64_t> anchor_{0};
};

}  // namespace lumora::audioutils
