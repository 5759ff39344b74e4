/*
 * Reduces a stream of samples to one smoothed energy value. Input is cut into packets, the
 * analyzer gives each a band sum, and that sum is scaled, shaped by a power and blended into the
 * energy. The energy persists between calls and is returned unchanged when the input is unusable.
 */
#include "WarmGlowEffect/WarmGlowIntensity.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "AudioUtils/AudioPacketizer.h"

namespace lumora::warmgloweffect {

WarmGlowIntensity::WarmGlowIntensity(WarmGlowConfiguration configuration)
    : configuration_(configuration),
      packetizer_(std::make_unique<audioutils::AudioPacketizer>(
          packetLength, static_cast<double>(configuration.sampleRate), audioutils::AudioTimebase::hostTimeScale())),
      analyzer_(GoertzelAnalyzer::Tuning::builtIn(), configuration.sampleRate) {}

WarmGlowIntensity::~WarmGlowIntensity() = default;
WarmGlowIntensity::WarmGlowIntensity(WarmGlowIntensity&&) noexcept = default;
WarmGlowIntensity& WarmGlowIntensity::operator=(WarmGlowIntensity&&) noexcept = default;

int WarmGlowIntensity::pendingSamples() const noexcept { return packetizer_ ? packetizer_->pending() : 0; }

float WarmGlowIntensity::process(const float* samples, std::size_t frameCount, double sampleRate) noexcept {
    // Writing the rate test as a negation also rejects NaN.
    if (frameCount == 0 || samples == nullptr || !(sampleRate > 0) || !packetizer_) return energy_;
    const auto r = static_cast<float>(sampleRate);
    if (!(r > 0)) return energy_;  // a positive rate too small for a float
    const float dt = packetLength / r;
    // A packet as long as the smoothing time moves the energy about 63% of the way; the floor
    // avoids dividing by zero.
    const float k = 1 - std::exp(-dt / std::max(configuration_.smoothingTime, 0.001F));
    const float d = std::max(configuration_.divisor, 0.0001F);
    if (r != analyzer_.sampleRate()) analyzer_.retune(r);

    const platform::audio::AudioTimeStamp noTime{};
    auto onPacket = [&](const float* packet, int length, const platform::audio::AudioTimeStamp&) {
        const float sum = analyzer_.process(packet, static_cast<std::size_t>(length), dt);
        // With sum 3, divisor 6 and gamma 2 this gives 0.25.
        const float p = std::pow(std::min(sum / d, 1.0F), configuration_.gamma);
        const float next = energy_ + k * (p - energy_);
        // A non-finite step is dropped, since once stored it would spoil every later blend.
        if (std::isfinite(next)) energy_ = next;
    };
    // The packetizer counts in ints; a longer run goes in slices of whole packets.
    constexpr std::size_t slice = static_cast<std::size_t>(INT_MAX / packetLength) * packetLength;
    for (std::size_t offset = 0; offset < frameCount; offset += slice) {
        const auto count = static_cast<int>(std::min(slice, frameCount - offset));
        packetizer_->process(samples + offset, count, noTime, onPacket);
    }
    return energy_;
}

}  // namespace lumora::warmgloweffect
