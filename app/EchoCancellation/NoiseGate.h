#pragma once

// The one filter of the voice chain: it silences or attenuates the
// microphone while the user is not speaking, with hysteresis, raises the
// opening level while the loudspeakers are loud, and mutes the microphone
// during a warm-up after played audio first shows up. Gains ramp linearly
// within a block. Tuning may change on the worker while the audio thread runs.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>

#include "EchoCancellationCore/VoiceProcessing.h"

namespace lumora::echocancellation {

using echocancellationcore::Decibels;
using echocancellationcore::NoiseSuppressionLevel;

class NoiseGate final : public echocancellationcore::AudioFilter {
public:
    struct Tuning {
        Decibels openLevel;
        Decibels closeLevel;
        Decibels suppressionLevel;
        Decibels referenceOffset;
        std::chrono::duration<double> warmup{0};

        bool operator==(const Tuning&) const = default;
        static Tuning forLevel(NoiseSuppressionLevel level);
    };

    // The reference level above which the warm-up mutes the microphone.
    static constexpr float warmupReferenceThreshold = -60.0F;

    NoiseGate(const platform::audio::AudioFormat& format, const Tuning& tuning);

    Tuning tuning() const;
    void setTuning(const Tuning& tuning);
    bool isOpen() const noexcept { return opened_.load(std::memory_order_relaxed); }

    void reset() override;
    void stop() override { reset(); }
    void process(std::span<float> processed, std::span<const float> capture, std::span<const float> reference) override;
    void setSuppressionLevel(NoiseSuppressionLevel level) override { setTuning(Tuning::forLevel(level)); }

private:
    static float load(const std::atomic<std::uint32_t>& word) { return std::bit_cast<float>(word.load(std::memory_order_relaxed)); }
    static void store(std::atomic<std::uint32_t>& word, float value) {
        word.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }

    double sampleRate_;
    std::atomic<std::uint32_t> openLevel_{0}, closeLevel_{0}, suppressionLevel_{0}, referenceOffset_{0};
    std::atomic<std::int64_t> warmupSamples_{0};
    std::atomic<std::uint32_t> gain_{0};
    std::atomic<bool> opened_{true};
    std::atomic<bool> referenceStarted_{false};
    std::atomic<std::int64_t> warmupElapsed_{0};
};

}  // namespace lumora::echocancellation
