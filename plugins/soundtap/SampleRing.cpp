#include "plugins/soundtap/SampleRing.h"

#include <algorithm>

namespace soundtap {

SampleRing::SampleRing() : samples_(new std::atomic<float>[kCapacity]) {
    for (size_t i = 0; i < kCapacity; ++i) samples_[i].store(0.0f, std::memory_order_relaxed);
}

void SampleRing::publish(uint64_t end) noexcept { committed_.store(end, std::memory_order_release); }

void SampleRing::appendMonoFromInterleaved(const float* samples, uint32_t frames, uint32_t channels) noexcept {
    if (samples == nullptr || frames == 0 || channels == 0) return;
    const uint64_t start = committed_.load(std::memory_order_relaxed);
    // Only the newest kCapacity frames of an oversized block can survive.
    const uint32_t skip = frames > kCapacity ? frames - static_cast<uint32_t>(kCapacity) : 0;
    const uint64_t end = start + (frames - skip);
    reserved_.store(end, std::memory_order_relaxed);
    // Readers must see the reservation before any sample it covers changes.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const float scale = 1.0f / static_cast<float>(channels);
    size_t position = start % kCapacity;
    const float* frame = samples + static_cast<size_t>(skip) * channels;
    for (uint32_t i = skip; i < frames; ++i, frame += channels) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) sum += frame[c];
        samples_[position].store(sum * scale, std::memory_order_relaxed);
        if (++position == kCapacity) position = 0;
    }
    publish(end);
}

size_t SampleRing::read(float* destination, size_t capacity) {
    if (destination == nullptr || capacity == 0) return 0;
    std::lock_guard lock(readMutex_);
    const uint64_t end = committed_.load(std::memory_order_acquire);
    uint64_t begin = std::max(readIndex_, end > kCapacity ? end - kCapacity : 0);
    const uint64_t count = std::min<uint64_t>(end - begin, capacity);
    for (uint64_t i = 0; i < count; ++i) {
        destination[i] = samples_[(begin + i) % kCapacity].load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Samples the writer may have overwritten while we copied are dropped.
    const uint64_t reserved = reserved_.load(std::memory_order_relaxed);
    const uint64_t oldestIntact = reserved > kCapacity ? reserved - kCapacity : 0;
    uint64_t dropped = 0;
    if (oldestIntact > begin) dropped = std::min<uint64_t>(oldestIntact - begin, count);
    if (dropped > 0) std::copy(destination + dropped, destination + count, destination);
    readIndex_ = begin + count;
    return static_cast<size_t>(count - dropped);
}

void SampleRing::clear() {
    std::lock_guard lock(readMutex_);
    readIndex_ = committed_.load(std::memory_order_acquire);
}

size_t SampleRing::available() const {
    std::lock_guard lock(readMutex_);
    const uint64_t end = committed_.load(std::memory_order_acquire);
    const uint64_t begin = std::max(readIndex_, end > kCapacity ? end - kCapacity : 0);
    return static_cast<size_t>(end - begin);
}

}  // namespace soundtap
