#include "GlowEffect/GlowIntensity.h"

#include <algorithm>
#include <cmath>

namespace lumora::gloweffect {

float GlowIntensity::process(const float* samples, std::size_t frameCount, double sampleRate) noexcept {
    if (frameCount == 0 || samples == nullptr || !(sampleRate > 0)) return energy_;

    float f = follower_;
    float peak = 0;
    for (std::size_t n = 0; n < frameCount; ++n) {
        const float h = std::fabs(samples[n]);
        // A select rather than a branch: the envelope is one long dependency chain.
        const float rate = f < h ? 0.16F : 0.003F;
        f = f + (h - f) * rate;
        peak = std::max(peak, f);
    }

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
