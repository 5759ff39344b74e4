/*
 * Turns speech that arrives in pieces into overlapping or adjoining fixed-length batches at one
 * target rate. New samples are converted and appended to a stream that starts with silence, and a
 * read position moves along it by kHop per batch handed to the callback. The samples as received
 * are kept beside the stream so that a batch can carry its matching piece of them. finish() pads
 * the end, sends what is left and resets the state for the next speech.
 */
#include "motionsynth/audio/AudioGenerationProcessor.h"

#include <algorithm>

#include "motionsynth/runtime/Pages.h"

namespace lum::audio {

namespace {

constexpr size_t kStreamReserve = 4'000'000;
constexpr size_t kInputReserve = 6'000'000;

// The reserved room past a buffer's end keeps the pages the last speech
// wrote there (a long reply, megabytes) while nothing is spoken: they go back
// to the system; the room stays reserved and is faulted in afresh as it fills.
void releaseUnusedRoom(const std::vector<float>& buffer) {
    releasePagesWithin(buffer.data() + buffer.size(), buffer.data() + buffer.capacity());
}

std::unique_ptr<SampleRateConverter> makeConverter(int32_t rate) {
    return std::make_unique<SampleRateConverter>(rate, AudioGenerationProcessor::kTargetRate, 6, WindowKind::Hann,
                                                 0.99);
}

}  // namespace

const std::vector<float>& AudioGenerationProcessor::paddingLeft() {
    static const std::vector<float> zeros(kPaddingLeft, 0.0f);
    return zeros;
}

const std::vector<float>& AudioGenerationProcessor::paddingRight() {
    static const std::vector<float> zeros(kPaddingRight, 0.0f);
    return zeros;
}

AudioGenerationProcessor::AudioGenerationProcessor(int32_t inputRate)
    : converter_(makeConverter(inputRate)), inputRate_(inputRate) {
    // Reserving before the first assign avoids regrowing and copying these buffers until they pass
    // 4 and 6 million floats.
    stream_.reserve(kStreamReserve);
    inputSamples_.reserve(kInputReserve);
    stream_.assign(paddingLeft().begin(), paddingLeft().end());
}

void AudioGenerationProcessor::processAudioDelta(std::string_view requestId, const float* samples, int32_t count,
                                                 int32_t rate) {
    if (!samples || count < 1) return;
    if (rate > 0 && rate != inputRate_) {
        converter_ = makeConverter(rate);
        inputRate_ = rate;
        // Samples still waiting belong to the old rate and cannot be fed to the new converter.
        converterInput_.clear();
    }
    converterInput_.insert(converterInput_.end(), samples, samples + count);
    const size_t stride = size_t(converter_->reducedInput());
    // The converter is fed whole multiples of its reduced input. With a stride of 3, 10 waiting
    // samples send 9 and keep 1 for the next call.
    const size_t whole = converterInput_.size() / stride * stride;
    if (whole > 0) {
        const auto converted = converter_->process({converterInput_.data(), whole});
        stream_.insert(stream_.end(), converted.begin(), converted.end());
        resampledTotal_ += int64_t(converted.size());
        converterInput_.erase(converterInput_.begin(), converterInput_.begin() + std::ptrdiff_t(whole));
    }
    inputSamples_.insert(inputSamples_.end(), samples, samples + count);
    emitBatches(requestId);
}

void AudioGenerationProcessor::emitBatches(std::string_view requestId) {
    for (;;) {
        const int64_t available = int64_t(stream_.size()) - readPosition_;
        if (available < kBatchLength) return;
        AudioBatch batch;
        const auto* start = stream_.data() + readPosition_;
        batch.samples.assign(start, start + kBatchLength);
        batch.isFirst = readPosition_ == 0;
        const int64_t p = readPosition_;
        readPosition_ += kHop;
        const int64_t rate = inputRate_;
        // Scales the batch position from the target rate to the input rate. The slice spans one
        // hop, not a whole batch, and both ends round the same way, so at a constant rate one
        // slice ends where the next begins.
        const int64_t sliceBegin = p * rate / kTargetRate;
        const int64_t sliceEnd = std::min(int64_t(inputSamples_.size()), (p + kHop) * rate / kTargetRate);
        if (sliceBegin < sliceEnd)
            batch.inputSamples.assign(inputSamples_.begin() + sliceBegin, inputSamples_.begin() + sliceEnd);
        // After the final data, this is the last batch if moving on by one hop leaves less than a
        // full batch.
        batch.isLast = final_ && available < kBatchLength + kHop;
        batch.sampleRate = inputRate_;
        batch.requestId = requestId;
        // Read before the move, which hands the batch over to the callback.
        const bool last = batch.isLast;
        if (callback_) callback_(std::move(batch));
        if (last) return;
    }
}

void AudioGenerationProcessor::finish(std::string_view requestId) {
    if (resampledTotal_ > 0) {
        stream_.insert(stream_.end(), paddingRight().begin(), paddingRight().end());
        // Fills the stream so that the last hop ends exactly at a batch end. With a batch of 400
        // and a hop of 100, 730 samples leave q = 30 and get 70 zeros; 370 samples leave q = -30
        // and get 30.
        const int64_t q = (int64_t(stream_.size()) - kBatchLength) % kHop;
        const int64_t zeros = q > 0 ? kHop - q : -q;
        stream_.insert(stream_.end(), size_t(zeros), 0.0f);
    }
    // Must be set before emitting, or no batch would be marked as last.
    final_ = true;
    emitBatches(requestId);
    reset();
}

void AudioGenerationProcessor::reset() {
    // The buffers shrink to their starting contents first, because the release below begins at
    // their current size. Their capacity stays, as does the converter's rate.
    stream_.assign(paddingLeft().begin(), paddingLeft().end());
    inputSamples_.clear();
    releaseUnusedRoom(stream_);
    releaseUnusedRoom(inputSamples_);
    converterInput_.clear();
    resampledTotal_ = 0;
    readPosition_ = 0;
    final_ = false;
    converter_->reset();
}

}  // namespace lum::audio
