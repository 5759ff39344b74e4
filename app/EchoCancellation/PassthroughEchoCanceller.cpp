/*
 * Copies the microphone signal through unchanged and hands it to the post-processor with an
 * equally recent stretch of loudspeaker audio. writeReference fills a ring and process takes the
 * newest samples out of it, one side writing and the other reading. Until configure has made a
 * ring, and after reset, the post-processor gets an empty reference.
 */
#include "EchoCancellation/PassthroughEchoCanceller.h"

#include <algorithm>

#include "AudioUtils/Precondition.h"

namespace lumora::echocancellation {

// The new ring is built before any member changes, so a failure there leaves the old set-up
// intact. Ring and scratch are replaced without a lock, so neither writeReference nor process may
// run meanwhile.
void ReferenceAligner::configure(int frameLength, int slack) {
    const int count = std::max(frameLength, 1);
    vmringbuffer::VMRingBuffer<float> ring(slack < 0 ? count : static_cast<std::int64_t>(count) + slack);
    scratch_.assign(static_cast<std::size_t>(count), 0.0F);
    ring_.reset();
    ring_.emplace(std::move(ring));
    // Clears requested for the old ring count as done, since the new one starts empty.
    appliedClears_.store(requestedClears_.load(std::memory_order_acquire), std::memory_order_release);
}

void ReferenceAligner::reset() {
    ring_.reset();
    scratch_.clear();
    scratch_.shrink_to_fit();
}

void ReferenceAligner::writeReference(const float* samples, int count) noexcept {
    if (!ring_ || count <= 0 || !samples) return;
    // Discarding belongs to the reading side, so a failed write only raises a count. The next
    // process call sees the difference and empties the ring, once for however many failures came
    // before.
    if (!ring_->writer().write(samples, count)) requestedClears_.fetch_add(1, std::memory_order_acq_rel);
}

void ReferenceAligner::process(std::span<float> processed, std::span<const float> capture,
                               const platform::audio::AudioTimeStamp* time) noexcept {
    if (!ring_) {
        postProcessor_->process(processed, capture, {}, time);
        return;
    }
    auto& reader = ring_->reader();
    const std::int64_t requested = requestedClears_.load(std::memory_order_acquire);
    if (requested != appliedClears_.load(std::memory_order_relaxed)) {
        appliedClears_.store(requested, std::memory_order_relaxed);
        reader.discardAll();
    }
    const auto d = static_cast<std::int64_t>(scratch_.size());
    const std::int64_t c = std::min<std::int64_t>(d, static_cast<std::int64_t>(capture.size()));
    const std::int64_t available = reader.available();
    // Drops the oldest samples so that delay does not build up: with 700 waiting and 480 needed,
    // 220 are skipped.
    if (available > c) reader.advance(available - c);
    if (reader.available() >= c && !scratch_.empty()) {
        reader.read([&](std::span<const float> view) { std::copy_n(view.data(), c, scratch_.data()); });
        reader.advance(c);
    } else {
        // Too few samples give a silent reference for this block; those waiting stay in the ring
        // for the next one.
        std::fill_n(scratch_.data(), c, 0.0F);
    }
    postProcessor_->process(processed, capture, std::span<const float>(scratch_.data(), static_cast<std::size_t>(c)), time);
}

concurrencykit::Task<void> PassthroughEchoCanceller::prepare() { co_return; }

void PassthroughEchoCanceller::configure(int frameLength) {
    const int count = std::max(frameLength, 1);
    LUMORA_AUDIO_PRECONDITION(static_cast<std::uint64_t>(count) < (1ULL << 61), "frame length too large");
    processed_.assign(static_cast<std::size_t>(count), 0.0F);
    try {
        // The slack equals the frame length, so a frame of 480 asks for room for 960 samples.
        aligner_.configure(count, count);
    } catch (const vmringbuffer::VMRingBufferFailure&) {
        // Without a ring the canceller goes on without reference.
        aligner_.reset();
    }
}

void PassthroughEchoCanceller::stop() {
    aligner_.reset();
    processed_.clear();
    processed_.shrink_to_fit();
}

void PassthroughEchoCanceller::processCapture(const float* samples, int count, const platform::audio::AudioTimeStamp& time) {
    // A negative count becomes 0, and the output never exceeds the configured frame: with 480
    // configured and 512 delivered, 480 are copied while the capture span keeps all 512. After
    // stop the output is empty.
    const int m = std::min(static_cast<int>(processed_.size()), std::max(count, 0));
    if (samples && !processed_.empty()) std::copy_n(samples, m, processed_.data());
    aligner_.process(std::span<float>(processed_.data(), static_cast<std::size_t>(m)),
                     samples ? std::span<const float>(samples, static_cast<std::size_t>(std::max(count, 0))) : std::span<const float>{},
                     &time);
}

}  // namespace lumora::echocancellation
