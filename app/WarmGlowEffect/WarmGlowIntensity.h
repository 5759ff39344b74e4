#pragma once

// The warm glow's audio meter: cuts the stream into 128-sample packets,
// measures six bands of each, and eases an energy (0 to 1) toward the band
// sum mapped through a divisor and a gamma curve. Runs on the audio delivery
// thread: no allocation after creation, no lock, no exception.
// Move-only: it owns its packetizer, whose waiting samples a copy must not share.

#include <cstddef>
#include <memory>

#include "EffectsCore/EffectIntensity.h"
#include "WarmGlowEffect/GoertzelAnalyzer.h"

namespace lumora::audioutils {
class AudioPacketizer;
}

namespace lumora::warmgloweffect {

struct WarmGlowConfiguration {
    float divisor;        // band sum that counts as full energy
    float gamma;          // exponent of the energy curve
    float smoothingTime;  // seconds, time constant of the energy
    float sampleRate;     // Hz, assumed until audio arrives
};

class WarmGlowIntensity final : public effectscore::EffectIntensity {
public:
    static constexpr int packetLength = 128;

    explicit WarmGlowIntensity(WarmGlowConfiguration configuration);
    ~WarmGlowIntensity() override;
    WarmGlowIntensity(WarmGlowIntensity&&) noexcept;
    WarmGlowIntensity& operator=(WarmGlowIntensity&&) noexcept;

    // Empty input and rates that are not above 0 (NaN included) change
    // nothing. A packet whose result is not finite leaves the energy and the
    // band values as they were.
    float process(const float* samples, std::size_t frameCount, double sampleRate) noexcept override;

    float energy() const noexcept { return energy_; }
    const WarmGlowConfiguration& configuration() const noexcept { return configuration_; }
    const GoertzelAnalyzer& analyzer() const noexcept { return analyzer_; }
    // Samples waiting for the rest of their packet.
    int pendingSamples() const noexcept;

private:
    WarmGlowConfiguration configuration_;
    std::unique_ptr<audioutils::AudioPacketizer> packetizer_;
    GoertzelAnalyzer analyzer_;
    float energy_ = 0;
};

}  // namespace lumora::warmgloweffect
