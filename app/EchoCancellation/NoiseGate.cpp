/*
 * Measures the loudspeaker and microphone level of each block, picks a target gain from them and
 * ramps the samples towards it. The gain reached, the open state and the warm-up count carry over
 * from block to block until reset. Settings and state are separate atomics, with floats kept as
 * bit patterns, so process takes no lock.
 */
#include "EchoCancellation/NoiseGate.h"

#include <cmath>
#include <limits>

#include "AudioUtils/AudioPacketizer.h"
#include "AudioUtils/Precondition.h"

namespace lumora::echocancellation {

// In each row the opening level lies 6 dB above the closing level; that gap is the hysteresis.
// Only low attenuates, by 20 dB, where the others use silence. A value outside the enum gets the
// mid settings.
NoiseGate::Tuning NoiseGate::Tuning::forLevel(NoiseSuppressionLevel level) {
    using namespace std::chrono_literals;
    switch (level) {
        case NoiseSuppressionLevel::low: return {-63.0F, -69.0F, -20.0F, -25.0F, 2s};
        case NoiseSuppressionLevel::mid: return {-60.0F, -66.0F, Decibels::silence(), -25.0F, 2s};
        case NoiseSuppressionLevel::high: return {-54.0F, -60.0F, Decibels::silence(), -25.0F, 2s};
    }
    return {-60.0F, -66.0F, Decibels::silence(), -25.0F, 2s};
}

NoiseGate::NoiseGate(const platform::audio::AudioFormat& format, const Tuning& tuning) : sampleRate_(format.sampleRate()) {
    setTuning(tuning);
    // Needed for the gain: its initial bit pattern 0 reads as 0.0, which would fade in the first
    // open block from silence.
    reset();
}

// The warm-up comes back from whole samples, so it can differ from the value set by up to half a
// sample.
NoiseGate::Tuning NoiseGate::tuning() const {
    return {load(openLevel_), load(closeLevel_), load(suppressionLevel_), load(referenceOffset_),
            std::chrono::duration<double>(static_cast<double>(warmupSamples_.load(std::memory_order_relaxed)) / sampleRate_)};
}

void NoiseGate::setTuning(const Tuning& tuning) {
    store(openLevel_, tuning.openLevel.value);
    store(closeLevel_, tuning.closeLevel.value);
    store(suppressionLevel_, tuning.suppressionLevel.value);
    store(referenceOffset_, tuning.referenceOffset.value);
    const double samples = std::round(tuning.warmup.count() * sampleRate_);
    // The cast below is defined only for finite values within 64 bits, and the limit lies just
    // under 2^63. Two seconds at 48000 Hz give 96000 samples.
    LUMORA_AUDIO_PRECONDITION(std::isfinite(samples) && std::fabs(samples) < 9.2e18, "warm-up out of range");
    warmupSamples_.store(static_cast<std::int64_t>(samples), std::memory_order_relaxed);
}

void NoiseGate::reset() {
    store(gain_, 1.0F);
    opened_.store(true, std::memory_order_relaxed);
    referenceStarted_.store(false, std::memory_order_relaxed);
    warmupElapsed_.store(0, std::memory_order_relaxed);
}

namespace {
// Level in decibels relative to an RMS of 1: 0.001 gives -60. A silent block gives minus infinity,
// which process uses to tell that nothing is playing.
float levelOf(std::span<const float> block) {
    const float rms = audioutils::AudioMetering::rms(block.data(), static_cast<int>(block.size()));
    return rms > 0 ? 20.0F * std::log10(rms) : -std::numeric_limits<float>::infinity();
}
}  // namespace

void NoiseGate::process(std::span<float> processed, std::span<const float>, std::span<const float> reference) {
    const auto n = static_cast<std::int64_t>(processed.size());
    if (n == 0) return;
    const float R = levelOf(reference);
    if (R > -std::numeric_limits<float>::infinity()) referenceStarted_.store(true, std::memory_order_relaxed);
    const float previous = load(gain_);
    const float C = levelOf(processed);

    float target = 0;
    bool decided = false;
    // Once started, the warm-up counts every block, even those with a quiet reference, but only a
    // reference above the threshold mutes. Quiet blocks fall through to the ordinary decision.
    // Muting also closes the gate, so speech must then reach the opening level.
    if (referenceStarted_.load(std::memory_order_relaxed) &&
        warmupElapsed_.load(std::memory_order_relaxed) < warmupSamples_.load(std::memory_order_relaxed)) {
        std::int64_t elapsed = 0;
        LUMORA_AUDIO_PRECONDITION(!__builtin_add_overflow(warmupElapsed_.load(std::memory_order_relaxed), n, &elapsed),
                                  "warm-up count overflows");
        warmupElapsed_.store(elapsed, std::memory_order_relaxed);
        if (R > warmupReferenceThreshold) {
            opened_.store(false, std::memory_order_relaxed);
            target = 0;
            decided = true;
        }
    }
    if (!decided) {
        // With the mid settings a closed gate and a reference at -20 need max(-60, -45) = -45 to
        // open; at -50 the plain -60 applies. A microphone level of -63 keeps an open gate open
        // but does not open a closed one.
        const float threshold =
            opened_.load(std::memory_order_relaxed) ? load(closeLevel_) : std::max(load(openLevel_), R + load(referenceOffset_));
        const bool atOrAbove = !(C < threshold);  // NaN counts as at or above
        opened_.store(atOrAbove, std::memory_order_relaxed);
        target = atOrAbove ? 1.0F : Decibels(load(suppressionLevel_)).linear();
    }
    store(gain_, target);
    if (target == previous && target == 1.0F) return;
    // The step is added before each multiplication, so the last sample gets the target: from 1 to
    // 0 over four samples the gains are 0.75, 0.5, 0.25 and 0.
    const float step = (target - previous) / static_cast<float>(n);
    float g = previous;
    for (auto& sample : processed) {
        g += step;
        sample *= g;
    }
}

}  // namespace lumora::echocancellation
