// Cuts speech audio, arriving in deltas at any rate, into the overlapping
// 15 kHz batches the audio encoder takes: 18250 samples (7125 of left
// context, a 6000-sample hop, 5125 of right context), one batch per hop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "motionsynth/audio/SampleRateConverter.h"

namespace lum::audio {

struct AudioBatch {
    std::vector<float> inputSamples;  // the hop's audio at the input rate
    int32_t sampleRate = 0;           // the input rate
    std::vector<float> samples;       // kBatchLength samples at 15 kHz
    bool isFirst = false;
    bool isLast = false;
    std::string requestId;
};

class AudioGenerationProcessor {
public:
    static constexpr int32_t kTargetRate = 15000;
    static constexpr int32_t kDefaultInputRate = 24000;
    static constexpr int32_t kPaddingLeft = 7125;
    static constexpr int32_t kPaddingRight = 5125;
    static constexpr int32_t kBatchLength = 18250;
    static constexpr int32_t kHop = 6000;

    using BatchCallback = std::function<void(AudioBatch&&)>;

    // Throws std::invalid_argument for a non-positive rate.
    explicit AudioGenerationProcessor(int32_t inputRate);

    void setBatchCallback(BatchCallback callback) { callback_ = std::move(callback); }
    // Appends a delta (null or empty: ignored; rate <= 0: the current rate)
    // and hands every complete batch to the callback.
    void processAudioDelta(std::string_view requestId, const float* samples, int32_t count, int32_t rate);
    // Pads the end, emits the remaining batches (the last one flagged), resets.
    void finish(std::string_view requestId);
    // Drops the stream without emitting anything.
    void reset();

    static const std::vector<float>& paddingLeft();
    static const std::vector<float>& paddingRight();

    int32_t inputRate() const { return inputRate_; }
    int64_t resampledTotal() const { return resampledTotal_; }
    int64_t readPosition() const { return readPosition_; }
    std::span<const float> stream() const { return stream_; }
    std::span<const float> inputSamples() const { return inputSamples_; }

private:
    void emitBatches(std::string_view requestId);

    std::unique_ptr<SampleRateConverter> converter_;
    int32_t inputRate_;
    int64_t resampledTotal_ = 0;
    int64_t readPosition_ = 0;
    bool final_ = false;
    std::vector<float> inputSamples_;
    std::vector<float> stream_;
    // Input not yet converted: the converter is fed whole frames only, so
    // the part of a delta short of a frame waits here for the next one.
    std::vector<float> converterInput_;
    BatchCallback callback_;
};

}  // namespace lum::audio
