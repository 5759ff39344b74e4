/*
 * Carries blocks from the audio callbacks through the canceller or around it to the consumer.
 * DefaultVoiceProcessor checks each view, registers the call as in flight, and then either feeds
 * the canceller, in packets if it has a fixed frame length, or copies the samples straight to
 * PostProcessor. Configure and stop first close the entry and wait for running calls, since they
 * replace buffers those calls use. Statistics gathers the atomic counters of both classes.
 */
#include "EchoCancellationCore/DefaultVoiceProcessor.h"

#include <algorithm>
#include <thread>

#include "AudioUtils/Precondition.h"

namespace lumora::echocancellationcore {

using audioutils::SampleBufferView;
using platform::audio::AudioTimeStamp;

PostProcessor::PostProcessor(const platform::audio::AudioFormat& format, std::vector<std::shared_ptr<AudioFilter>> filters,
                             VoiceProcessingConsumer consumer)
    : filters_(std::move(filters)), consumer_(std::move(consumer)), format_(format.streamDescription()) {}

void PostProcessor::process(std::span<float> processed, std::span<const float> capture, std::span<const float> reference,
                            const AudioTimeStamp* time) {
    bool expected = false;
    // An overlapping block is given up whole instead of waiting, before any filter sees it, so
    // filters never process two blocks at once. A lost block of 160 samples adds 160 to the count.
    if (!delivering_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        dropped_.fetch_add(static_cast<std::int64_t>(processed.size()), std::memory_order_relaxed);
        return;
    }
    // Filters run in list order on the same processed span, so each one works on the output of
    // those before it.
    for (const auto& filter : filters_) filter->process(processed, capture, reference);
    // The buffer's byte size is a 32-bit field: 160 samples take 640 bytes, and 1,073,741,823
    // samples are the most that fit.
    LUMORA_AUDIO_PRECONDITION(processed.size() * 4 <= 0xFFFF'FFFFULL, "processed block above 2^32 - 1 bytes");
    platform::audio::AudioBuffer buffer{format_.channelsPerFrame, static_cast<std::uint32_t>(processed.size() * 4),
                                        processed.data()};
    // The list, the buffer and the stamp live on this stack frame, so a handler must copy whatever
    // it keeps after returning.
    platform::audio::BufferList list{1, &buffer};
    const AudioTimeStamp stamp = time ? *time : AudioTimeStamp{};
    if (consumer_.handler) consumer_.handler(SampleBufferView(&list, static_cast<int>(processed.size()), &stamp, format_));
    // Pairs with the acquire above, so the next thread to deliver sees the filter state this one
    // left.
    delivering_.store(false, std::memory_order_release);
}

void PostProcessor::reset() {
    dropped_.store(0, std::memory_order_relaxed);
    for (const auto& filter : filters_) filter->reset();
}

void PostProcessor::stop() {
    for (const auto& filter : filters_) filter->stop();
}

void PostProcessor::setSuppressionLevel(NoiseSuppressionLevel level) {
    for (const auto& filter : filters_) filter->setSuppressionLevel(level);
}

DefaultVoiceProcessor::DefaultVoiceProcessor(std::string name, const platform::audio::AudioFormat& format,
                                             std::shared_ptr<EchoCanceller> echo, std::shared_ptr<PostProcessor> postProcessor)
    : name_(std::move(name)), format_(format), echo_(std::move(echo)), postProcessor_(std::move(postProcessor)),
      streamFormat_(format.streamDescription()) {
    // A canceller without a fixed length gets no packetizers and reports zero latency. With 160
    // frames at 16,000 Hz the latency is 10,000,000 ns.
    if (const auto frames = echo_->frameLength()) {
        capture_.emplace(*frames, format.sampleRate(), audioutils::AudioTimebase::hostTimeScale());
        reference_.emplace(*frames, format.sampleRate(), audioutils::AudioTimebase::hostTimeScale());
        latency_ = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(*frames / format.sampleRate() * 1e9)));
    }
}

concurrencykit::Task<void> DefaultVoiceProcessor::prepare() { co_await echo_->prepare(); }

bool DefaultVoiceProcessor::enter() noexcept {
    // Counts first and checks second, while quiesce sets the flag first and reads the count
    // second. Under sequential consistency at least one side sees the other, so no call slips past
    // the wait.
    inFlight_.fetch_add(1, std::memory_order_seq_cst);
    if (!stopped_.load(std::memory_order_seq_cst)) return true;
    // The count is already undone when false is returned, so the caller must not call leave again.
    leave();
    return false;
}

// Leaves the processor closed. Calling it from inside a processing call, such as the consumer's
// handler, would wait for itself forever.
void DefaultVoiceProcessor::quiesce() noexcept {
    stopped_.store(true, std::memory_order_seq_cst);
    while (inFlight_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// Also discards partly filled packets. Both callers quiesce first, so no processing call is
// filling them.
void DefaultVoiceProcessor::resetCounters() noexcept {
    if (capture_) capture_->reset();
    if (reference_) reference_->reset();
    for (auto* counter : {&captureFrames_, &referenceFrames_, &droppedCaptureSamples_, &droppedReferenceSamples_})
        counter->store(0, std::memory_order_relaxed);
}

void DefaultVoiceProcessor::configure(int frameLength) {
    LUMORA_AUDIO_PRECONDITION(static_cast<std::uint64_t>(std::max(frameLength, 1)) < (1ULL << 61), "frame length too large");
    quiesce();
    passThroughSamples_.assign(static_cast<std::size_t>(std::max(frameLength, 1)), 0.0F);
    echo_->configure(frameLength);
    postProcessor_->reset();
    resetCounters();
    // Reopens last, so that no call meets a half-configured chain.
    stopped_.store(false, std::memory_order_seq_cst);
}

// The processor stays closed until the next configure. Counters restart at zero here, and views
// arriving later are counted as dropped.
void DefaultVoiceProcessor::stop() {
    quiesce();
    echo_->stop();
    postProcessor_->stop();
    passThroughSamples_.clear();
    passThroughSamples_.shrink_to_fit();
    resetCounters();
}

bool DefaultVoiceProcessor::accepts(const SampleBufferView& view) const noexcept {
    const auto& f = view.format;
    return f.sampleRate == streamFormat_.sampleRate && f.formatID == streamFormat_.formatID &&
           (f.formatFlags & platform::audio::kFormatFlagIsFloat) != 0 && f.bitsPerChannel == streamFormat_.bitsPerChannel &&
           f.channelsPerFrame == streamFormat_.channelsPerFrame && view.list && view.list->numberBuffers >= 1;
}

void DefaultVoiceProcessor::processCapture(const SampleBufferView& view) {
    // The format check comes first, so a refused view never counts as in flight.
    if (!accepts(view) || !enter()) {
        droppedCaptureSamples_.fetch_add(view.frameCount, std::memory_order_relaxed);
        return;
    }
    const auto& buffer = (*view.list)[0];
    const auto* samples = static_cast<const float*>(buffer.data);
    // The length comes from the byte size, not from frameCount: 640 bytes are 160 samples. Null
    // data counts as none.
    const int count = samples ? static_cast<int>(buffer.dataByteSize / 4) : 0;
    const AudioTimeStamp stamp = view.time ? *view.time : AudioTimeStamp{};
    if (cancellerWorking()) {
        if (capture_) {
            // Runs once per full packet, so captureFrames_ counts packets here but whole views in
            // the branch below.
            capture_->process(samples, count, stamp, [&](const float* packet, int n, const AudioTimeStamp& time) {
                echo_->processCapture(packet, n, time);
                captureFrames_.fetch_add(1, std::memory_order_relaxed);
            });
        } else if (samples) {
            echo_->processCapture(samples, count, stamp);
            captureFrames_.fetch_add(1, std::memory_order_relaxed);
        }
    } else {
        // Drops the partial packet, so old samples are not joined to new ones once the canceller
        // works again.
        if (capture_) capture_->reset();
        // The buffer is empty before the first configure, so nothing is delivered then. With a
        // length of 256, a view of 300 is cut to 256.
        const int n = std::min(static_cast<int>(passThroughSamples_.size()), count);
        if (n > 0) {
            // Filters write in place, so they get a copy and the view's own samples remain the
            // unprocessed capture.
            std::copy_n(samples, n, passThroughSamples_.data());
            postProcessor_->process(std::span<float>(passThroughSamples_.data(), static_cast<std::size_t>(n)),
                                    std::span<const float>(samples, static_cast<std::size_t>(n)), {}, &stamp);
        }
    }
    leave();
}

void DefaultVoiceProcessor::processReference(const SampleBufferView& view) {
    if (!accepts(view) || !enter()) {
        droppedReferenceSamples_.fetch_add(view.frameCount, std::memory_order_relaxed);
        return;
    }
    const auto& buffer = (*view.list)[0];
    const auto* samples = static_cast<const float*>(buffer.data);
    const int count = samples ? static_cast<int>(buffer.dataByteSize / 4) : 0;
    if (cancellerWorking()) {
        const AudioTimeStamp stamp = view.time ? *view.time : AudioTimeStamp{};
        if (reference_) {
            reference_->process(samples, count, stamp, [&](const float* packet, int n, const AudioTimeStamp&) {
                echo_->processReference(packet, n);
                referenceFrames_.fetch_add(1, std::memory_order_relaxed);
            });
        } else if (samples) {
            echo_->processReference(samples, count);
            referenceFrames_.fetch_add(1, std::memory_order_relaxed);
        }
    } else if (reference_) {
        // Reference audio has no pass-through path; only the pending partial packet needs
        // clearing.
        reference_->reset();
    }
    leave();
}

std::shared_ptr<Statistics> DefaultVoiceProcessor::statistics() const {
    // Counters are read one by one, so while audio runs the values may come from slightly
    // different moments.
    Metrics metrics;
    metrics.latency = latency_;
    metrics.captureFrames = captureFrames_.load(std::memory_order_relaxed);
    metrics.referenceFrames = referenceFrames_.load(std::memory_order_relaxed);
    metrics.droppedCaptureSamples = droppedCaptureSamples_.load(std::memory_order_relaxed);
    metrics.droppedReferenceSamples = droppedReferenceSamples_.load(std::memory_order_relaxed);
    metrics.droppedProcessedSamples = postProcessor_->dropped();
    return echo_->statistics(metrics);
}

}  // namespace lumora::echocancellationcore
