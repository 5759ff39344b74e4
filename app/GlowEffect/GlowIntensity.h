#pragma once

// The edge glow's intensity source: follows the peak envelope of the audio,
// gates near-silence, and eases an energy (0 to 1) toward a logistic target
// with separate rise and fall times. A plain value for the audio delivery
// thread: no allocation, no lock, no exception.

#include <cstddef>

#include "EffectsCore/EffectIntensity.h"

namespace lumora::gloweffect {

class GlowIntensity final : public effectscore::EffectIntensity {
public:
    struct Configuration {
        float energyAttack;   // seconds, while the energy rises
        float energyRelease;  // seconds, while it falls
        bool operator==(const Configuration&) const = default;
    };

    explicit GlowIntensity(Configuration configuration) noexcept : configuration_(configuration) {}

    // Empty input and rates that are not above 0 (NaN included) change
    // nothing; so does a buffer whose result is not finite.
    float process(const float* samples, std::size_t frameCount, double sampleRate) noexcept override;

    // The new times apply from the next buffer.
    void setConfiguration(Configuration configuration) noexcept { configuration_ = configuration; }
    const Configuration& configuration() const noexcept { return configuration_; }
    float follower() const noexcept { return follower_; }
    float energy() const noexcept { return energy_; }

    // The envelope moves by these shares of the gap to |x| each sample: fast
    // while it rises, slowly while it falls, whatever the sample rate.
    static constexpr float kRise = 0.16F;
    static constexpr float kFall = 0.003F;

private:
    Configuration configuration_;
    float follower_ = 0;
    float energy_ = 0;
};

}  // namespace lumora::gloweffect
