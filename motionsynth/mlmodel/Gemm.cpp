#include "motionsynth/mlmodel/Gemm.h"

#include <algorithm>
#include <cstring>

namespace lum::mlmodel {

void PackedMatrix::pack(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride) {
    K_ = K;
    N_ = N;
    const int64_t panels = (N + kPanel - 1) / kPanel;
    data_.assign(static_cast<std::size_t>(panels * K * kPanel), 0.0f);
    for (int64_t p = 0; p < panels; ++p) {
        float* out = data_.data() + p * K * kPanel;
        const int64_t n0 = p * kPanel;
        const int64_t width = std::min(kPanel, N - n0);
        for (int64_t k = 0; k < K; ++k)
            for (int64_t j = 0; j < width; ++j) out[k * kPanel + j] = source[k * rowStride + (n0 + j) * colStride];
    }
}

namespace {

constexpr int64_t kRows = 4;
constexpr int64_t kCols = PackedMatrix::kPanel;

// kRows x kCols accumulators stay in registers; each k step is a broadcast of
// one A value per row times one panel row.
template <int64_t Rows>
inline void microKernel(const float* A, int64_t lda, const float* panel, int64_t K, const float* bias, float* C,
                        int64_t ldc, int64_t width) {
    float acc[Rows][kCols];
    for (int64_t r = 0; r < Rows; ++r)
        for (int64_t j = 0; j < kCols; ++j) acc[r][j] = 0.0f;
    for (int64_t k = 0; k < K; ++k) {
        const float* b = panel + k * kCols;
        for (int64_t r = 0; r < Rows; ++r) {
            const float a = A[r * lda + k];
            for (int64_t j = 0; j < kCols; ++j) acc[r][j] += a * b[j];
        }
    }
    if (bias)
        for (int64_t r = 0; r < Rows; ++r)
            for (int64_t j = 0; j < width; ++j) acc[r][j] += bias[j];
    for (int64_t r = 0; r < Rows; ++r)
        if (width == kCols) std::memcpy(C + r * ldc, acc[r], sizeof(acc[r]));
        else std::memcpy(C + r * ldc, acc[r], static_cast<std::size_t>(width) * sizeof(float));
}

template <int64_t Rows>
void rowsTimesPanels(const float* A, int64_t lda, const PackedMatrix& B, const float* bias, float* C, int64_t ldc) {
    const int64_t panels = (B.cols() + kCols - 1) / kCols;
    for (int64_t p = 0; p < panels; ++p) {
        const int64_t n0 = p * kCols;
        const int64_t width = std::min(kCols, B.cols() - n0);
        microKernel<Rows>(A, lda, B.panel(p), B.rows(), bias ? bias + n0 : nullptr, C + n0, ldc, width);
    }
}

}  // namespace

void gemm(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C, int64_t ldc) {
    int64_t m = 0;
    for (; m + kRows <= M; m += kRows) rowsTimesPanels<kRows>(A + m * lda, lda, B, bias, C + m * ldc, ldc);
    switch (M - m) {
    case 3: rowsTimesPanels<3>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    case 2: rowsTimesPanels<2>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    case 1: rowsTimesPanels<1>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    default: break;
    }
}

}  // namespace lum::mlmodel
