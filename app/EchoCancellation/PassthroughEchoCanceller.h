#pragma once

// The canceller installed by default: it removes no echo itself but pairs
// each capture block with the newest played (reference) samples, so the
// noise gate can keep played audio from opening it. The reference crosses
// from the playback side in a mirrored ring; after an overflow the reading
// side empties the ring once.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "EchoCancellationCore/DefaultVoiceProcessor.h"
#include "VMRingBuffer/VMRingBuffer.h"

namespace lumora::echocancellation {

using echocancellationcore::PostProcessor;

class ReferenceAligner {
public:
    explicit ReferenceAligner(std::shared_ptr<PostProcessor> postProcessor) : postProcessor_(std::move(postProcessor)) {}
    ReferenceAligner(ReferenceAligner&&) = delete;
    ReferenceAligner(const ReferenceAligner&) = delete;

    // Throws VMRingBufferFailure and leaves the aligner unchanged.
    void configure(int frameLength, int slack);
    void reset();
    void writeReference(const float* samples, int count) noexcept;
    void requestClear() noexcept { requestedClears_.fetch_add(1, std::memory_order_acq_rel); }
    void process(std::span<float> processed, std::span<const float> capture,
                 const platform::audio::AudioTimeStamp* time) noexcept;

    bool hasRing() const noexcept { return ring_.has_value(); }

private:
    std::shared_ptr<PostProcessor> postProcessor_;
    std::atomic<std::int64_t> requestedClears_{0};
    std::atomic<std::int64_t> appliedClears_{0};
    std::optional<vmringbuffer::VMRingBuffer<float>> ring_;
    std::vector<float> scratch_;
};

class PassthroughEchoCanceller final : public echocancellationcore::EchoCanceller {
public:
    explicit PassthroughEchoCanceller(std::shared_ptr<PostProcessor> postProcessor) : aligner_(std::move(postProcessor)) {}

    std::optional<int> frameLength() const override { return std::nullopt; }
    bool isReady() const override { return true; }
    bool isFailed() const override { return false; }
    concurrencykit::Task<void> prepare() override;
    void configure(int frameLength) override;
    void stop() override;
    void processReference(const float* samples, int count) override { aligner_.writeReference(samples, count); }
    void processCapture(const float* samples, int count, const platform::audio::AudioTimeStamp& time) override;
    void setFailureHandler(echocancellationcore::FailureHandler) override {}
    void recover() override {}

    const ReferenceAligner& aligner() const noexcept { return aligner_; }

private:
    ReferenceAligner aligner_;
    std::vector<float> processed_;
};

}  // namespace lumora::echocancellation
