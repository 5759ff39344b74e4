#pragma once

// The post-processor that runs the filters and hands each block to the
// consumer (one block at a time: an overlapping one is dropped and counted),
// and the voice processor the processing unit installs: it checks formats,
// cuts blocks to the canceller's frame length, and takes a pass-through path
// through the filters when bypassed or when the canceller is not working.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "AudioUtils/AudioPacketizer.h"
#include "EchoCancellationCore/VoiceProcessing.h"

namespace lumora::echocancellationcore {

class PostProcessor final {
public:
    PostProcessor(const platform::audio::AudioFormat& format, std::vector<std::shared_ptr<AudioFilter>> filters,
                  VoiceProcessingConsumer consumer);

    void process(std::span<float> processed, std::span<const float> capture, std::span<const float> reference,
                 const platform::audio::AudioTimeStamp* time);
    void reset();
    void stop();
    void setSuppressionLevel(NoiseSuppressionLevel level);
    std::int64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    std::vector<std::shared_ptr<AudioFilter>> filters_;
    VoiceProcessingConsumer consumer_;
    platform::audio::StreamDescription format_;
    std::atomic<bool> delivering_{false};
    std::atomic<std::int64_t> dropped_{0};
};

class DefaultVoiceProcessor final : public VoiceProcessor {
public:
    DefaultVoiceProcessor(std::string name, const platform::audio::AudioFormat& format, std::shared_ptr<EchoCanceller> echo,
                          std::shared_ptr<PostProcessor> postProcessor);

    const std::string& name() const override { return name_; }
    const platform::audio::AudioFormat& format() const override { return format_; }
    bool bypassed() const override { return bypassed_.load(std::memory_order_acquire); }
    void setBypassed(bool bypassed) override { bypassed_.store(bypassed, std::memory_order_release); }
    concurrencykit::Task<void> prepare() override;
    // Waits for processing calls in flight before it replaces the scratch buffer.
    void configure(int frameLength) override;
    void stop() override;
    void processCapture(const audioutils::SampleBufferView& view) override;
    void processReference(const audioutils::SampleBufferView& view) override;
    void setSuppressionLevel(NoiseSuppressionLevel level) override { postProcessor_->setSuppressionLevel(level); }
    void setFailureHandler(FailureHandler handler) override { echo_->setFailureHandler(std::move(handler)); }
    void recover() override { echo_->recover(); }
    std::shared_ptr<Statistics> statistics() const override;

    const std::shared_ptr<EchoCanceller>& echo() const noexcept { return echo_; }
    const std::shared_ptr<PostProcessor>& postProcessor() const noexcept { return postProcessor_; }

private:
    bool accepts(const audioutils::SampleBufferView& view) const noexcept;
    bool cancellerWorking() const { return !bypassed() && echo_->isReady() && !echo_->isFailed(); }
    // Holds off `configure` and `stop` while a processing call runs.
    bool enter() noexcept;
    void leave() noexcept { inFlight_.fetch_sub(1, std::memory_order_seq_cst); }
    void quiesce() noexcept;
    void resetCounters() noexcept;

    std::string name_;
    platform::audio::AudioFormat format_;
    std::shared_ptr<EchoCanceller> echo_;
    std::shared_ptr<PostProcessor> postProcessor_;
    std::optional<audioutils::AudioPacketizer> capture_;
    std::optional<audioutils::AudioPacketizer> reference_;
    platform::audio::StreamDescription streamFormat_;
    std::chrono::nanoseconds latency_{0};
    std::atomic<std::int64_t> captureFrames_{0}, referenceFrames_{0}, droppedCaptureSamples_{0}, droppedReferenceSamples_{0};
    std::atomic<bool> bypassed_{false};
    std::vector<float> passThroughSamples_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> stopped_{false};
};

}  // namespace lumora::echocancellationcore
