// Block-by-block polyphase windowed-sinc resampling of mono float audio.
// The kernel is built once; a short input history joins each block to the
// previous one, so a stream fed in blocks whose lengths are multiples of the
// reduced input rate converts without a seam.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lum::audio {

enum class WindowKind { Hann, Kaiser };

// I0, the modified Bessel function of the first kind of order 0, by the
// two classic polynomial approximations (|x| < 3.75 and |x| >= 3.75).
double besselI0(double x);

class SampleRateConverter {
public:
    // Throws std::invalid_argument for non-positive rates, a filter width
    // below 1, a rolloff that is not a positive number or a kernel too large to build.
    SampleRateConverter(int32_t origFreq, int32_t newFreq, int32_t lowpassFilterWidth = 6,
                        WindowKind window = WindowKind::Hann, double rolloff = 0.99, double beta = 14.769656459379492);

    // Converts one block; the result is valid until the next call.
    std::span<const float> process(std::span<const float> block);
    // Refills the history with zeros.
    void reset();
    // ceil(newFreq / origFreq x inputCount), 0 for inputCount <= 0.
    int32_t maxOutputLength(int32_t inputCount) const;

    int32_t origFreq() const { return origFreq_; }
    int32_t newFreq() const { return newFreq_; }
    int32_t divisor() const { return divisor_; }
    int32_t reducedInput() const { return o_; }
    int32_t reducedOutput() const { return n_; }
    int32_t halfWidth() const { return w_; }
    int32_t rowLength() const { return rowLength_; }
    int32_t historyLength() const { return 2 * w_; }
    std::span<const float> history() const { return history_; }
    // Coefficient of output phase `row` at tap `tap`.
    float coefficient(int32_t row, int32_t tap) const { return kernelByTap_[size_t(tap) * size_t(n_) + size_t(row)]; }

private:
    int32_t origFreq_, newFreq_, divisor_, o_, n_, w_, rowLength_;
    // Stored tap-major (all phases of one tap together): a frame then sums
    // every phase at once, each phase still in tap order.
    std::vector<float> kernelByTap_;
    std::vector<float> history_;
    std::vector<float> joined_;
    std::vector<float> output_;
};

}  // namespace lum::audio
