/*
 * Turns a block of samples into smoothed levels per frequency band. Coefficients lie in one flat
 * list, band after band, and the two filter state lists share its indexes. Processing runs every
 * filter over the block, averages magnitudes within each band, then moves the kept levels towards
 * the result.
 */
#include "WarmGlowEffect/GoertzelAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora::warmgloweffect {

const GoertzelAnalyzer::Tuning& GoertzelAnalyzer::Tuning::builtIn() {
    static const Tuning tuning{{
        {80, 110, 150, 200},
        {200, 250, 350, 450},
        {450, 550, 700, 900},
        {900, 1150, 1450, 1800},
        {1800, 2100, 2500, 3000},
        {3000, 3333, 3600, 4000},
    }};
    return tuning;
}

// The band count is read from the parameter before the next initializer moves it away; later
// members must read tuning_ instead. This relies on the declaration order in the class.
GoertzelAnalyzer::GoertzelAnalyzer(Tuning tuning, float sampleRate)
    : bandCount_(static_cast<int>(tuning.frequencies.size())),
      tuning_(std::move(tuning)),
      subBins_(tuning_.frequencies.empty() ? 0 : static_cast<int>(tuning_.frequencies.front().size())),
      sampleRate_(sampleRate),
      coeffs_(makeCoefficients(tuning_, sampleRate)),
      smoothed_(static_cast<std::size_t>(bandCount_), 0.0F),
      s1_(coeffs_.size(), 0.0F),
      s2_(coeffs_.size(), 0.0F),
      next_(static_cast<std::size_t>(bandCount_), 0.0F) {}

std::vector<float> GoertzelAnalyzer::makeCoefficients(const Tuning& tuning, float sampleRate) {
    std::vector<float> coeffs;
    for (const auto& band : tuning.frequencies) {
        for (const float f : band) coeffs.push_back(2 * std::cos(f * 6.283185F / sampleRate));
    }
    return coeffs;
}

void GoertzelAnalyzer::retune(float sampleRate) noexcept {
    sampleRate_ = sampleRate;
    std::size_t k = 0;
    for (const auto& band : tuning_.frequencies) {
        for (const float f : band) {
            // The index guard keeps writes inside the existing list, so retuning never allocates.
            if (k < coeffs_.size()) coeffs_[k] = 2 * std::cos(f * 6.283185F / sampleRate);
            ++k;
        }
    }
}

float GoertzelAnalyzer::process(const float* samples, std::size_t count, float dt) noexcept {
    // The smoothing weight follows block length: 0.008 s gives 1 - e^-1, about 0.63, and a zero dt
    // gives 0, leaving the levels unchanged.
    const float a = std::clamp(1 - std::exp(dt / -0.008F), 0.0F, 1.0F);
    // Clearing the state makes each block measured alone; only the band levels carry over.
    std::fill(s1_.begin(), s1_.end(), 0.0F);
    std::fill(s2_.begin(), s2_.end(), 0.0F);
    const std::size_t filters = coeffs_.size();
    for (std::size_t n = 0; n < count; ++n) {
        const float x = samples[n];
        for (std::size_t k = 0; k < filters; ++k) {
            const float s0 = x + coeffs_[k] * s1_[k] - s2_[k];
            s2_[k] = s1_[k];
            s1_[k] = s0;
        }
    }
    if (bandCount_ == 0 || subBins_ == 0) return 0;

    const float inverseCount = 1.0F / static_cast<float>(count);
    float sum = 0;
    for (int b = 0; b < bandCount_; ++b) {
        float m = 0;
        for (int j = 0; j < subBins_; ++j) {
            const auto k = static_cast<std::size_t>(b * subBins_ + j);
            if (k >= filters) break;  // a band shorter than the first counts what it has
            // Rounding can take the power a hair below 0 at an exact zero.
            const float power = std::max(s1_[k] * s1_[k] + s2_[k] * s2_[k] - coeffs_[k] * s1_[k] * s2_[k], 0.0F);
            m += inverseCount * std::sqrt(power);
        }
        // A mean magnitude of 0.1 becomes 0.6, and anything from about 0.167 up is held at 1.
        const float v = std::clamp(m / static_cast<float>(subBins_) * 6, 0.0F, 1.0F);
        const auto bi = static_cast<std::size_t>(b);
        next_[bi] = smoothed_[bi] + a * (v - smoothed_[bi]);
        sum += next_[bi];
    }
    // NaN passes through max and clamp, because comparisons with it are false, and so reaches the
    // sum. Returning before the copy keeps it out of later blocks.
    if (!std::isfinite(sum)) return sum;
    std::copy(next_.begin(), next_.end(), smoothed_.begin());
    return sum;
}

}  // namespace lumora::warmgloweffect
