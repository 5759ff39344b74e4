#include "motionsynth/mlmodel/Gemm.h"

#include "motionsynth/mlmodel/Half.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lum::mlmodel {

namespace gemm_detail {

// Lays B out as column panels of kPanel, the last one padded with zeros.
template <class T, class Convert>
void fillPanels(std::vector<T>& data, const float* source, int64_t K, int64_t N, int64_t rowStride,
                int64_t colStride, Convert convert) {
    constexpr int64_t kPanel = PackedMatrix::kPanel;
    const int64_t panels = (N + kPanel - 1) / kPanel;
    data.assign(static_cast<std::size_t>(panels * K * kPanel), T{});
    for (int64_t p = 0; p < panels; ++p) {
        T* out = data.data() + p * K * kPanel;
        const int64_t n0 = p * kPanel;
        const int64_t width = std::min(kPanel, N - n0);
        for (int64_t k = 0; k < K; ++k)
            for (int64_t j = 0; j < width; ++j)
                out[k * kPanel + j] = convert(source[k * rowStride + (n0 + j) * colStride]);
    }
}

#if defined(__x86_64__)
__attribute__((target("f16c"))) void widenF16c(const uint16_t* in, float* out, std::size_t count) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps(out + k, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k))));
    halvesToFloats(in + k, out + k, count - k);
}
#endif

void widen(const uint16_t* in, float* out, std::size_t count) {
#if defined(__x86_64__)
    static const bool f16c = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("f16c") != 0;
    }();
    if (f16c) return widenF16c(in, out, count);
#endif
    halvesToFloats(in, out, count);
}

}  // namespace gemm_detail

void PackedMatrix::pack(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride) {
    K_ = K;
    N_ = N;
    half_ = false;
    std::vector<uint16_t>().swap(halves_);
    gemm_detail::fillPanels(data_, source, K, N, rowStride, colStride, [](float v) { return v; });
}

void PackedMatrix::packWeights(const float* source, int64_t K, int64_t N, int64_t rowStride, int64_t colStride) {
    // One pass: halves while each value comes back exactly, fp32 panels anew
    // at the first that does not.
    bool exact = true;
    gemm_detail::fillPanels(halves_, source, K, N, rowStride, colStride, [&exact](float v) {
        const uint16_t half = floatToHalf(v);
        exact = exact && std::bit_cast<uint32_t>(halfToFloat(half)) == std::bit_cast<uint32_t>(v);
        return half;
    });
    if (!exact) {
        pack(source, K, N, rowStride, colStride);
        return;
    }
    K_ = K;
    N_ = N;
    half_ = true;
    std::vector<float>().swap(data_);
}

void PackedMatrix::widenPanels(const PackedMatrix& half, int64_t first, int64_t count) {
    K_ = half.K_;
    N_ = std::min(count * kPanel, half.N_ - first * kPanel);
    half_ = false;
    const auto n = static_cast<std::size_t>(count * K_ * kPanel);
    if (data_.size() < n) data_.resize(n);
    gemm_detail::widen(half.halfPanel(first), data_.data(), n);
}

namespace {

constexpr int64_t kCols = PackedMatrix::kPanel;

// Baseline: kRows x kCols accumulators stay in registers (SSE, which every
// x86-64 has); each k step is a broadcast of one A value per row times one
// panel row.
constexpr int64_t kRows = 4;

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

void gemmBaseline(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C,
                  int64_t ldc) {
    int64_t m = 0;
    for (; m + kRows <= M; m += kRows) rowsTimesPanels<kRows>(A + m * lda, lda, B, bias, C + m * ldc, ldc);
    switch (M - m) {
    case 3: rowsTimesPanels<3>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    case 2: rowsTimesPanels<2>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    case 1: rowsTimesPanels<1>(A + m * lda, lda, B, bias, C + m * ldc, ldc); break;
    default: break;
    }
}

#if defined(__x86_64__)
// F16C widens half-precision panels; every processor with AVX2 has it.
#define LUM_AVX2 __attribute__((target("avx2,f16c")))

// AVX2: a 6-row by 2-panel tile, twelve 8-lane accumulators. Wider tiles
// keep both adders busy, but each element still adds its products one by one
// in increasing k with a separate multiply (FMA would round differently).
constexpr int64_t kTileRows = 6;

// Where a tile reads its panel rows: fp32 panels, or half-precision ones
// that it widens as it goes and writes out as fp32 for the strip's other
// tiles (so the widening overlaps the first tile's products instead of being
// a pass of its own that waits on memory).
struct Panels {
    const float* wide = nullptr;
    const uint16_t* halves = nullptr;
    float* widened = nullptr;
};

template <int64_t Rows, int64_t Count, bool Widen>
LUM_AVX2 inline void tileAvx2(const float* A, int64_t lda, Panels source, int64_t panelStride, int64_t K,
                              const float* bias, float* C, int64_t ldc, int64_t width) {
    __m256 acc[Rows][Count];
    for (int64_t r = 0; r < Rows; ++r)
        for (int64_t p = 0; p < Count; ++p) acc[r][p] = _mm256_setzero_ps();
    for (int64_t k = 0; k < K; ++k) {
        __m256 b[Count];
        for (int64_t p = 0; p < Count; ++p) {
            const int64_t at = p * panelStride + k * kCols;
            if constexpr (Widen) {
                b[p] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source.halves + at)));
                _mm256_storeu_ps(source.widened + at, b[p]);
            } else {
                b[p] = _mm256_loadu_ps(source.wide + at);
            }
        }
        for (int64_t r = 0; r < Rows; ++r) {
            const __m256 a = _mm256_broadcast_ss(A + r * lda + k);
            for (int64_t p = 0; p < Count; ++p) acc[r][p] = _mm256_add_ps(acc[r][p], _mm256_mul_ps(a, b[p]));
        }
    }
    // Lanes past the matrix's last column are neither read from bias nor written.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int64_t p = 0; p < Count; ++p) {
        const int64_t lanes = std::min(kCols, width - p * kCols);
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lanes)), lane);
        const __m256 add = bias ? _mm256_maskload_ps(bias + p * kCols, mask) : _mm256_setzero_ps();
        for (int64_t r = 0; r < Rows; ++r) {
            const __m256 v = bias ? _mm256_add_ps(acc[r][p], add) : acc[r][p];
            float* out = C + r * ldc + p * kCols;
            if (lanes == kCols) _mm256_storeu_ps(out, v);
            else _mm256_maskstore_ps(out, mask, v);
        }
    }
}

template <int64_t Count, bool Widen>
LUM_AVX2 void rowsAvx2(int64_t rows, const float* A, int64_t lda, Panels source, int64_t panelStride, int64_t K,
                       const float* bias, float* C, int64_t ldc, int64_t width) {
    switch (rows) {
    case 6: tileAvx2<6, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    case 5: tileAvx2<5, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    case 4: tileAvx2<4, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    case 3: tileAvx2<3, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    case 2: tileAvx2<2, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    case 1: tileAvx2<1, Count, Widen>(A, lda, source, panelStride, K, bias, C, ldc, width); break;
    default: break;
    }
}

// One strip of Count panels against every row of A: the strip stays in the
// first-level cache while the rows pass over it, so B is read from memory
// once per call (half-precision panels are widened by the first tile). The
// rows are shared out evenly over the fewest tiles (55 rows: five of 6 and
// five of 5, not nine of 6 and one of 1), since a short tile waits on its few
// sums' latency.
template <int64_t Count>
LUM_AVX2 void stripAvx2(const float* A, int64_t M, int64_t lda, Panels source, int64_t panelStride, int64_t K,
                        const float* bias, float* C, int64_t ldc, int64_t width, const uint16_t* next, int64_t nextCount) {
    const int64_t tiles = (M + kTileRows - 1) / kTileRows;
    // The next strip's halves, a share before each tile, into the cache.
    constexpr int64_t kLineHalves = 32;
    const int64_t lines = next ? (nextCount + kLineHalves - 1) / kLineHalves : 0;
    int64_t m = 0;
    for (int64_t t = 0; t < tiles; ++t) {
        for (int64_t l = lines * t / tiles; l < lines * (t + 1) / tiles; ++l)
            _mm_prefetch(reinterpret_cast<const char*>(next + l * kLineHalves), _MM_HINT_T1);
        const int64_t rows = M / tiles + (t < M % tiles ? 1 : 0);
        if (t == 0 && source.halves) {
            rowsAvx2<Count, true>(rows, A, lda, source, panelStride, K, bias, C, ldc, width);
            source = Panels{source.widened, nullptr, nullptr};
        } else {
            rowsAvx2<Count, false>(rows, A + m * lda, lda, source, panelStride, K, bias, C + m * ldc, ldc, width);
        }
        m += rows;
    }
}

LUM_AVX2 void gemmAvx2(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C,
                       int64_t ldc) {
    const int64_t panels = (B.cols() + kCols - 1) / kCols;
    const int64_t stride = B.rows() * kCols;
    // Half-precision panels widen into this strip, kept per thread.
    thread_local std::vector<float> widened;
    if (B.isHalf() && widened.size() < static_cast<std::size_t>(2 * stride))
        widened.resize(static_cast<std::size_t>(2 * stride));
    const auto source = [&](int64_t p) {
        return B.isHalf() ? Panels{nullptr, B.halfPanel(p), widened.data()} : Panels{B.panel(p), nullptr, nullptr};
    };
    int64_t p = 0;
    for (; p + 2 <= panels; p += 2) {
        const int64_t n0 = p * kCols;
        const bool more = B.isHalf() && p + 2 < panels;
        stripAvx2<2>(A, M, lda, source(p), stride, B.rows(), bias ? bias + n0 : nullptr, C + n0, ldc,
                     std::min(2 * kCols, B.cols() - n0), more ? B.halfPanel(p + 2) : nullptr,
                     more ? std::min<int64_t>(2, panels - p - 2) * stride : 0);
    }
    if (p < panels) {
        const int64_t n0 = p * kCols;
        stripAvx2<1>(A, M, lda, source(p), stride, B.rows(), bias ? bias + n0 : nullptr, C + n0, ldc, B.cols() - n0,
                     nullptr, 0);
    }
}
#undef LUM_AVX2
#endif

using GemmFunction = void (*)(const float*, int64_t, int64_t, const PackedMatrix&, const float*, float*, int64_t);

GemmFunction functionOf(GemmPath path) {
#if defined(__x86_64__)
    if (path == GemmPath::avx2) return gemmAvx2;
#endif
    return path == GemmPath::baseline ? gemmBaseline : nullptr;
}

std::atomic<GemmFunction>& current() {
    static std::atomic<GemmFunction> function{
        functionOf(gemmPathSupported(GemmPath::avx2) ? GemmPath::avx2 : GemmPath::baseline)};
    return function;
}

}  // namespace

bool gemmPathSupported(GemmPath path) {
    switch (path) {
    case GemmPath::baseline: return true;
    case GemmPath::avx2:
#if defined(__x86_64__)
        // The compiler's check includes the system's saving of the wide registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
#else
        return false;
#endif
    }
    return false;
}

GemmPath gemmPath() {
    return current().load(std::memory_order_relaxed) == functionOf(GemmPath::baseline) ? GemmPath::baseline
                                                                                       : GemmPath::avx2;
}

bool useGemmPath(GemmPath path) {
    if (!gemmPathSupported(path)) return false;
    current().store(functionOf(path), std::memory_order_relaxed);
    return true;
}

void gemm(const float* A, int64_t M, int64_t lda, const PackedMatrix& B, const float* bias, float* C, int64_t ldc) {
    const GemmFunction function = current().load(std::memory_order_relaxed);
    // The AVX2 path widens half-precision panels itself, in its first tile.
    if (!B.isHalf() || function != functionOf(GemmPath::baseline)) {
        function(A, M, lda, B, bias, C, ldc);
        return;
    }
    // On the baseline path, half-precision panels widen a strip at a time into
    // fp32 panels that stay in the cache while every row passes over them: the
    // conversion costs one step per weight per call, and the sums are those of
    // fp32 panels.
    constexpr int64_t kStripPanels = 2;
    thread_local PackedMatrix strip;
    const int64_t panels = (B.cols() + kCols - 1) / kCols;
    for (int64_t p = 0; p < panels; p += kStripPanels) {
        strip.widenPanels(B, p, std::min(kStripPanels, panels - p));
        const int64_t n0 = p * kCols;
        function(A, M, lda, strip, bias ? bias + n0 : nullptr, C + n0, ldc);
    }
}

}  // namespace lum::mlmodel
