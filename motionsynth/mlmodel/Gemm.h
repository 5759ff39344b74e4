// The one matrix kernel behind linear, matmul and conv: C = A·B (+ bias),
// with B packed into column panels once (weights at load, run-time operands
// per call) and a register-blocked micro-kernel the compiler vectorizes.
#pragma once

#include <cstdint>
#include <vector>

namespace lum::mlmodel {

class PackedMatrix {
public:
    static constexpr int64_t kPanel = 8;  // columns per panel
    // B(k, n) = source[k * rowStride + n * colStride], K by N.
    void pack(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride);
    int64_t rows() const { return K_; }
    int64_t cols() const { return N_; }
    const float* panel(int64_t p) const { return data_.data() + p * K_ * kPanel; }

private:
    int64_t K_ = 0;
    int64_t N_ = 0;
    std::vector<float> data_;
};

// C[m, n] = sum_k A[m * lda + k] * B(k, n) + (bias ? bias[n] : 0), for M rows;
// C has row stride ldc.
void gemm(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C, int64_t ldc);

}  // namespace lum::mlmodel
