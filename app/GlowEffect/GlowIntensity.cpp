#include "GlowEffect/GlowIntensity.h"

#include <algorithm>
#include <cmath>

namespace lumora::gloweffect {

namespace {

constexpr float kRiseKeep = 1 - GlowIntensity::kRise;
constexpr float kFallKeep = 1 - GlowIntensity::kFall;

// The envelope over one buffer; returns its peak and leaves the envelope in
// `follower`. f + (h - f) c is worked out as f (1 - c) + h c for both shares
// and one is selected: the envelope is one long dependency chain, and this way
// only a multiply, an add and the select lie on it, not a subtract, a multiply
// and an add after the comparison. With FMA the multiply and add are one step.
// The forms differ only in rounding (see the follower's tests for how far).
template <bool kFused>
[[gnu::always_inline]] inline float envelope(const float* samples, std::size_t count, float& follower) noexcept {
    float f = follower;
    float peak = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const float h = std::fabs(samples[n]);
        float rising;
        float falling;
        if constexpr (kFused) {
            rising = std::fma(f, kRiseKeep, h * GlowIntensity::kRise);
            falling = std::fma(f, kFallKeep, h * GlowIntensity::kFall);
        } else {
            rising = f * kRiseKeep + h * GlowIntensity::kRise;
            falling = f * kFallKeep + h * GlowIntensity::kFall;
        }
        f = f < h ? rising : falling;
        peak = std::max(peak, f);
    }
    follower = f;
    return peak;
}

float envelopePlain(const float* samples, std::size_t count, float& follower) noexcept {
    return envelope<false>(samples, count, follower);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] float envelopeFused(const float* samples, std::size_t count, float& follower) noexcept {
    return envelope<true>(samples, count, follower);
}
#endif

using EnvelopeFunction = float (*)(const float*, std::size_t, float&) noexcept;

EnvelopeFunction chooseEnvelope() noexcept {
#if defined(__x86_64__)
    // The compiler's check includes the system's saving of the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &envelopeFused;
#endif
    return &envelopePlain;
}

// Chosen while the program loads, so the audio thread never waits on a guard.
const EnvelopeFunction envelopeOf = chooseEnvelope();

}  // namespace

float GlowIntensity::process(const float* samples, std::size_t frameCount, double sampleRate) noexcept {
    if (frameCount == 0 || samples == nullptr || !(sampleRate > 0)) return energy_;

    float f = follower_;
    const float peak = envelopeOf(samples, frameCount, f);

    // exp(-t / time) with t the buffer's length in seconds: factors in (0, 1],
    // so the energy eases toward its target.
    const float negativeT = -static_cast<float>(frameCount) / static_cast<float>(sampleRate);
    const float a = std::exp(negativeT / std::max(configuration_.energyAttack, 0.001F));
    const float r = std::exp(negativeT / std::max(configuration_.energyRelease, 0.001F));

    float target = 0;
    if (peak > 0.007F) {
        const float p = std::min(peak, 1.0F);
        target = 1 / (1 + std::exp((p - 0.05F) * -15)) * 0.75F + 0.25F;
    }
    const float c = energy_ < target ? a : r;
    const float next = energy_ + (1 - c) * (target - energy_);
    if (!std::isfinite(next) || !std::isfinite(f)) return energy_;
    energy_ = next;
    follower_ = f;
    return energy_;
}

}  // namespace lumora::gloweffect
