/*
 * Resamples by sliding a precomputed filter table over the input in steps of the reduced input
 * rate, each step giving one output per phase. The constructor reduces the rates and fills the
 * table; process puts the saved history in front of the block, saves the new tail and sums the
 * frames. The history is the state that links calls, so blocks of a stream must come in order,
 * with reset between unrelated streams. Equal rates bypass the filter.
 */
#include "motionsynth/audio/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace lum::audio {

namespace {

// Large enough for any pair of common audio rates (44100 -> 48000 needs
// about 3.4 million); beyond it a coprime pair of odd rates would ask for
// gigabytes.
constexpr double kMaxKernelCoefficients = 64.0 * 1024 * 1024;

}  // namespace

double besselI0(double x) {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double t = x / 3.75;
        const double y = t * t;
        return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    const double y = 3.75 / ax;
    const double p = 0.39894228 +
                     y * (0.01328592 +
                          y * (0.00225319 +
                               y * (-0.00157565 +
                                    y * (0.00916281 +
                                         y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377)))))));
    return std::exp(ax) / std::sqrt(ax) * p;
}

SampleRateConverter::SampleRateConverter(int32_t origFreq, int32_t newFreq, int32_t lowpassFilterWidth,
                                         WindowKind window, double rolloff, double beta)
    : origFreq_(origFreq), newFreq_(newFreq) {
    if (origFreq <= 0 || newFreq <= 0) throw std::invalid_argument("origFreq and newFreq must be positive");
    // The kernel formula divides by both; a NaN rolloff fails here too.
    if (lowpassFilterWidth < 1) throw std::invalid_argument("lowpassFilterWidth must be at least 1");
    if (!(rolloff > 0.0) || !std::isfinite(rolloff)) throw std::invalid_argument("rolloff must be positive");
    // 24000 to 15000 has the divisor 3000, so 8 input samples make 5 output samples.
    divisor_ = std::gcd(origFreq, newFreq);
    o_ = origFreq / divisor_;
    n_ = newFreq / divisor_;

    const double width = lowpassFilterWidth;
    // The smaller reduced rate sets the cutoff, so downsampling filters out what the lower rate
    // can't carry. For 8 to 5 with the default width 6 and rolloff 0.99: base 4.95, half width
    // ceil(48 / 4.95) = 10, row length 28.
    const double base = rolloff * double(std::min(o_, n_));
    const double halfWidth = std::ceil(width * double(o_) / base);
    // Compared as doubles, before the narrowing below, so an oversized half width is refused
    // instead of overflowing int32_t.
    if (double(n_) * (double(o_) + 2.0 * halfWidth) > kMaxKernelCoefficients)
        throw std::invalid_argument("rate pair needs too large a kernel");
    w_ = int32_t(halfWidth);
    rowLength_ = o_ + 2 * w_;
    const double d = window == WindowKind::Kaiser ? besselI0(beta) : 1.0;
    const double scale = base / double(o_);

    kernelByTap_.assign(size_t(n_) * size_t(rowLength_), 0.0f);
    for (int32_t i = 0; i < n_; ++i) {
        for (int32_t k = 0; k < rowLength_; ++k) {
            const double j = double(k - w_);
            // Distance from output phase i to tap k, measured in zero crossings of the sinc; taps
            // beyond the window's width keep the zero from assign.
            const double t = base * (j / double(o_) - double(i) / double(n_));
            if (std::fabs(t) > width) continue;
            double win;
            if (window == WindowKind::Hann) {
                const double c = std::cos(std::numbers::pi * t / (2.0 * width));
                win = c * c;
            } else {
                const double r = t / width;
                win = besselI0(beta * std::sqrt(std::max(1.0 - r * r, 0.0))) / d;
            }
            const double pt = std::numbers::pi * t;
            const double sinc = pt == 0.0 ? 1.0 : std::sin(pt) / pt;
            kernelByTap_[size_t(k) * size_t(n_) + size_t(i)] = float(scale * win * sinc);
        }
    }
    // Starts as if silence came before the stream. The first output is centred on history_[w_], so
    // the output lags the input by w_ input samples.
    history_.assign(size_t(2 * w_), 0.0f);
}

void SampleRateConverter::reset() { std::fill(history_.begin(), history_.end(), 0.0f); }

int32_t SampleRateConverter::maxOutputLength(int32_t inputCount) const {
    if (inputCount <= 0) return 0;
    const double length = std::ceil(double(newFreq_) / double(origFreq_) * double(inputCount));
    return length >= double(INT32_MAX) ? INT32_MAX : int32_t(length);
}

std::span<const float> SampleRateConverter::process(std::span<const float> block) {
    if (origFreq_ == newFreq_) {
        output_.assign(block.begin(), block.end());
        return output_;
    }
    if (block.empty()) return {};

    joined_.clear();
    joined_.insert(joined_.end(), history_.begin(), history_.end());
    joined_.insert(joined_.end(), block.begin(), block.end());
    const size_t keep = std::min(history_.size(), joined_.size());
    // Taken from the joined samples, not the block, so a block shorter than the history still
    // keeps older samples. It precedes the early return below, so a block too short to give output
    // still counts.
    std::copy(joined_.end() - std::ptrdiff_t(keep), joined_.end(), history_.begin());

    const size_t row = size_t(rowLength_);
    // Also keeps the unsigned subtraction below from wrapping. With 8 to 5, a block of 480 joins
    // 20 history samples: (500 - 28) / 8 + 1 = 60 frames, 300 outputs.
    if (joined_.size() < row) return {};
    const size_t o = size_t(o_), n = size_t(n_);
    const size_t frames = (joined_.size() - row) / o + 1;
    output_.assign(frames * n, 0.0f);
    const float* kernel = kernelByTap_.data();
    for (size_t f = 0; f < frames; ++f) {
        const float* in = joined_.data() + f * o;
        float* out = output_.data() + f * n;
        // Every phase's sum runs in tap order, as a plain dot product would;
        // the inner loop over phases is what vectorises.
        for (size_t k = 0; k < row; ++k) {
            const float x = in[k];
            const float* coefficients = kernel + k * n;
            for (size_t i = 0; i < n; ++i) out[i] += x * coefficients[i];
        }
    }
    // Same formula as maxOutputLength, so a buffer sized by that call fits the result.
    const double limit = std::ceil(double(newFreq_) / double(origFreq_) * double(block.size()));
    if (double(output_.size()) > limit) output_.resize(size_t(limit));
    return output_;
}

}  // namespace lum::audio
