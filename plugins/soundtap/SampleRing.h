#pragma once
// The mono sample buffer between the audio thread and the renderer's reads:
// a fixed ring of the newest samples. The writer never waits, never
// allocates and never fails: when the reader falls behind, the oldest samples
// are overwritten. The reader detects what was overwritten while it copied
// and drops that part, so it never hands out a torn block.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace soundtap {

class SampleRing {
public:
    // 10 seconds of 48 kHz mono.
    static constexpr size_t kCapacity = 480'000;

    SampleRing();

    // Writer side: one thread at a time (the audio thread).
    // Appends the average of each interleaved frame's channels.
    void appendMonoFromInterleaved(const float* samples, uint32_t frames, uint32_t channels) noexcept;

    // Reader side (any thread; readers take a mutex the writer never sees).
    // Copies up to `capacity` of the oldest samples still held; returns the count.
    size_t read(float* destination, size_t capacity);
    // Drops everything written so far.
    void clear();
    // Samples currently held.
    size_t available() const;

private:
    void publish(uint64_t end) noexcept;

    std::unique_ptr<std::atomic<float>[]> samples_;
    // Indices count every sample ever written; position = index % capacity.
    alignas(64) std::atomic<uint64_t> reserved_{0};   // writer is about to write up to here
    alignas(64) std::atomic<uint64_t> committed_{0};  // written up to here
    alignas(64) mutable std::mutex readMutex_;
    uint64_t readIndex_ = 0;
};

}  // namespace soundtap
