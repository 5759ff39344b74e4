#pragma once

// Six-band level of a block of audio from banks of Goertzel filters: each
// band averages the magnitudes of its frequencies, and the band values are
// smoothed from block to block. A plain value; its lists are sized once and
// only overwritten while processing (no allocation, no lock, no exception).

#include <cstddef>
#include <vector>

namespace lumora::warmgloweffect {

class GoertzelAnalyzer {
public:
    struct Tuning {
        // Bands of frequencies in Hz; every band holds as many as the first.
        std::vector<std::vector<float>> frequencies;
        // The meter's six bands of four frequencies, neighbours sharing an edge.
        static const Tuning& builtIn();
    };

    GoertzelAnalyzer(Tuning tuning, float sampleRate);

    // 2 cos(2 pi f / rate) for every frequency, band after band.
    static std::vector<float> makeCoefficients(const Tuning& tuning, float sampleRate);

    // Measures `count` (at least 1) samples lasting `dt` seconds and returns
    // the sum of the smoothed band values (0 to bandCount). When that sum is
    // not finite (a non-finite sample) the band values stay as they were and
    // the non-finite sum is returned.
    float process(const float* samples, std::size_t count, float dt) noexcept;

    // Recomputes the coefficients for another rate; filter state and band values stay.
    void retune(float sampleRate) noexcept;

    int bandCount() const noexcept { return bandCount_; }
    int subBins() const noexcept { return subBins_; }
    float sampleRate() const noexcept { return sampleRate_; }
    const Tuning& tuning() const noexcept { return tuning_; }
    const std::vector<float>& coefficients() const noexcept { return coeffs_; }
    const std::vector<float>& smoothed() const noexcept { return smoothed_; }

private:
    int bandCount_;
    Tuning tuning_;
    int subBins_;
    float sampleRate_;
    std::vector<float> coeffs_;
    std::vector<float> smoothed_;
    std::vector<float> s1_;
    std::vector<float> s2_;
    std::vector<float> next_;  // the new band values before they are kept
};

}  // namespace lumora::warmgloweffect
