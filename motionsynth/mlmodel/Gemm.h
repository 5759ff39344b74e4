// The one matrix kernel behind linear, matmul and conv: C = A·B (+ bias),
// with B packed into column panels once (weights at load, run-time operands
// per call) and register-blocked micro-kernels. Weights stored in half
// precision stay so in their panels and widen exactly, a strip at a time, as
// gemm reaches them: half the memory, the same products.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lum::mlmodel {

class PackedMatrix {
public:
    static constexpr int64_t kPanel = 8;  // columns per panel
    // B(k, n) = source[k * rowStride + n * colStride], K by N.
    void pack(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride);
    // As pack, for weights: half-precision panels when every value is one
    // exactly (as weights read from half-precision storage are), else fp32.
    void packWeights(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride);
    // Panels [first, first + count) of half-precision `half`, as fp32 panels
    // (the buffer is kept for the next call).
    void widenPanels(const PackedMatrix& half, int64_t first, int64_t count);
    int64_t rows() const { return K_; }
    int64_t cols() const { return N_; }
    bool isHalf() const { return half_; }
    const float* panel(int64_t p) const { return data_.data() + p * K_ * kPanel; }
    const uint16_t* halfPanel(int64_t p) const { return halves_.data() + p * K_ * kPanel; }
    std::size_t bytes() const { return data_.size() * sizeof(float) + halves_.size() * sizeof(uint16_t); }

private:
    int64_t K_ = 0;
    int64_t N_ = 0;
    bool half_ = false;
    std::vector<float> data_;
    std::vector<uint16_t> halves_;
};

// C[m, n] = sum_k A[m * lda + k] * B(k, n) + (bias ? bias[n] : 0), for M rows;
// C has row stride ldc. Every element is summed from 0 in increasing k, one
// rounded multiply and one rounded add per term (never fused), then the bias
// is added: each path below gives the same bits.
void gemm(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C, int64_t ldc);

// The code paths of gemm: baseline x86-64, and AVX2 (with F16C, which comes
// with it) where the processor has it. gemm takes the fastest one the
// processor has, chosen at its first call.
enum class GemmPath { baseline, avx2 };
GemmPath gemmPath();
// Makes gemm take `path` from now on (tests and benchmarks compare the
// paths); false, and no change, when the processor lacks it.
bool useGemmPath(GemmPath path);
bool gemmPathSupported(GemmPath path);

}  // namespace lum::mlmodel
