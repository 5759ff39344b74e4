#pragma once

// Audio-reactive intensity sources: each buffer of samples updates the
// source's analysis and gives the current energy.

#include <cstddef>

namespace lumora::effectscore {

class EffectIntensity {
public:
    virtual ~EffectIntensity();
    // `samples` holds `frameCount` mono samples at `sampleRate`.
    virtual float process(const float* samples, std::size_t frameCount, double sampleRate) = 0;
};

}  // namespace lumora::effectscore
