/*
 * Audio enters through a VoiceProcessor as views, reaches an EchoCanceller as plain sample
 * pointers and the AudioFilter chain as spans, and leaves through the consumer's handler. The
 * processing methods return nothing: results travel onward by calls, and losses show up in
 * Statistics. A canceller may replace the plain Metrics with its own Statistics type.
 */
#pragma once

// The contracts of the voice-processing chain: an echo canceller pairs the
// microphone with what the loudspeakers played, a chain of filters shapes
// the result and one consumer receives the finished blocks. Also the shared
// values (levels in dB, suppression levels, metrics, the 16 kHz mono float
// processing format).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Audio/AudioTypes.h"
#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::echocancellationcore {

// 32-bit float, 16,000 Hz, one channel, non-interleaved.
const platform::audio::AudioFormat& voiceProcessingFormat();

// An amplitude level, 20 times the base-10 logarithm: 0.1 is -20 dB and 1 is 0 dB.
struct Decibels {
    float value = 0;

    constexpr Decibels() = default;
    constexpr Decibels(float value) : value(value) {}  // NOLINT: built from literals
    static constexpr Decibels silence() { return Decibels(-std::numeric_limits<float>::infinity()); }
    static Decibels fromLinear(float linear) {
        // Zero, negative and NaN input all become silence, so the logarithm never sees them.
        return linear > 0 ? Decibels(20.0F * std::log10(linear)) : silence();
    }
    // Silence maps back to exactly 0, so a zero amplitude survives the round trip.
    float linear() const { return std::isinf(value) && value < 0 ? 0.0F : std::pow(10.0F, value / 20.0F); }

    constexpr bool operator==(const Decibels& other) const { return value == other.value; }
    constexpr auto operator<=>(const Decibels& other) const { return value <=> other.value; }
};

enum class NoiseSuppressionLevel { low, mid, high };
// Parsing walks this array, so a new level must be added here too or its name will be rejected.
inline constexpr NoiseSuppressionLevel kAllNoiseSuppressionLevels[] = {NoiseSuppressionLevel::low, NoiseSuppressionLevel::mid,
                                                                       NoiseSuppressionLevel::high};
const char* toString(NoiseSuppressionLevel level) noexcept;
std::optional<NoiseSuppressionLevel> noiseSuppressionLevelFromString(std::string_view text) noexcept;
void to_json(nlohmann::json& json, NoiseSuppressionLevel level);
void from_json(const nlohmann::json& json, NoiseSuppressionLevel& level);

// Declared ahead because Statistics returns a Metrics, which itself derives from Statistics.
struct Metrics;

class Statistics {
public:
    virtual ~Statistics() = default;
    virtual Metrics metrics() const = 0;
};

// Frames count calls made to the canceller, whereas the dropped values count samples, so the two
// cannot be compared directly.
struct Metrics final : Statistics {
    std::chrono::nanoseconds latency{0};
    std::int64_t captureFrames = 0;
    std::int64_t referenceFrames = 0;
    std::int64_t droppedCaptureSamples = 0;
    std::int64_t droppedReferenceSamples = 0;
    std::int64_t droppedProcessedSamples = 0;

    Metrics metrics() const override { return *this; }
    // Lists the fields by hand; a new one must be added here or differences in it go unnoticed.
    bool operator==(const Metrics& other) const {
        return latency == other.latency && captureFrames == other.captureFrames &&
               referenceFrames == other.referenceFrames && droppedCaptureSamples == other.droppedCaptureSamples &&
               droppedReferenceSamples == other.droppedReferenceSamples &&
               droppedProcessedSamples == other.droppedProcessedSamples;
    }
};

// The handler may be empty; PostProcessor then runs the filters and delivers nothing.
struct VoiceProcessingConsumer {
    std::function<void(const audioutils::SampleBufferView&)> handler;
};

// Filters change processed in place. The spans may differ in length: capture can be longer than
// processed, and reference is empty on the pass-through path.
class AudioFilter {
public:
    virtual ~AudioFilter() = default;
    virtual void reset() = 0;
    virtual void stop() = 0;
    virtual void process(std::span<float> processed, std::span<const float> capture, std::span<const float> reference) = 0;
    virtual void setSuppressionLevel(NoiseSuppressionLevel level) = 0;
};

using FailureHandler = std::function<void(int consecutiveFailures)>;

class EchoCanceller {
public:
    virtual ~EchoCanceller() = default;
    // Without a value, views are passed on at whatever length they arrive. DefaultVoiceProcessor
    // reads this once, in its constructor, so the answer must not change later.
    virtual std::optional<int> frameLength() const = 0;
    // Polled with isFailed for each accepted view, so a change takes effect at the next one.
    virtual bool isReady() const = 0;
    virtual bool isFailed() const = 0;
    virtual concurrencykit::Task<void> prepare() = 0;
    virtual void configure(int frameLength) = 0;
    virtual void stop() = 0;
    virtual void processReference(const float* samples, int count) = 0;
    virtual void processCapture(const float* samples, int count, const platform::audio::AudioTimeStamp& time) = 0;
    virtual void setFailureHandler(FailureHandler handler) = 0;
    virtual void recover() = 0;
    // The default keeps the processor's metrics as they are.
    virtual std::shared_ptr<Statistics> statistics(const Metrics& merging) const {
        return std::make_shared<Metrics>(merging);
    }
};

class VoiceProcessor {
public:
    virtual ~VoiceProcessor() = default;
    virtual const std::string& name() const = 0;
    virtual const platform::audio::AudioFormat& format() const = 0;
    virtual bool bypassed() const = 0;
    virtual void setBypassed(bool bypassed) = 0;
    virtual concurrencykit::Task<void> prepare() = 0;
    virtual void configure(int frameLength) = 0;
    virtual void stop() = 0;
    virtual void processCapture(const audioutils::SampleBufferView& view) = 0;
    virtual void processReference(const audioutils::SampleBufferView& view) = 0;
    virtual void setSuppressionLevel(NoiseSuppressionLevel level) = 0;
    virtual void setFailureHandler(FailureHandler handler) = 0;
    virtual void recover() = 0;
    virtual std::shared_ptr<Statistics> statistics() const = 0;
};

}  // namespace lumora::echocancellationcore
