#pragma once

// The latest audio-reactive glow level: written by the audio tap's callback,
// one buffer at a time, and read from any thread without a lock.

#include <atomic>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <utility>

#include "EffectsCore/EffectIntensity.h"

namespace lumora::ui {

template <std::derived_from<effectscore::EffectIntensity> Source>
class GlowMeter {
public:
    explicit GlowMeter(Source intensity) : intensity_(std::move(intensity)) {}

    // The tap's callback: the source's energy for this buffer becomes the
    // level; a level that is not finite is stored as 0.
    void update(const float* samples, std::size_t frameCount, double sampleRate) {
        float level = 0;
        {
            std::lock_guard lock(mutex_);
            level = intensity_.process(samples, frameCount, sampleRate);
        }
        if (!std::isfinite(level)) level = 0;
        level_.store(std::bit_cast<std::uint32_t>(level), std::memory_order_relaxed);
    }

    float level() const noexcept { return std::bit_cast<float>(level_.load(std::memory_order_relaxed)); }

private:
    std::atomic<std::uint32_t> level_{std::bit_cast<std::uint32_t>(0.0F)};
    std::mutex mutex_;
    Source intensity_;
};

}  // namespace lumora::ui
