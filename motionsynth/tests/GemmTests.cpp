// The matrix kernel's paths against one order of summation, and whole model
// packs run on each path giving the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "motionsynth/mlmodel/Gemm.h"
#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/ModelSession.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::mlmodel {
namespace {

const char* nameOf(GemmPath path) { return path == GemmPath::baseline ? "baseline" : "avx2"; }

// Restores the path gemm had when the test began.
class GemmPaths : public ::testing::Test {
protected:
    void TearDown() override { useGemmPath(initial_); }

private:
    const GemmPath initial_ = gemmPath();
};

// Values over forty binary orders of magnitude: any other order of the
// additions, or a fused multiply-add, changes the low bits.
std::vector<float> spread(std::size_t n, std::mt19937& random) {
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<float> values(n);
    for (auto& v : values) v = std::ldexp(mantissa(random), exponent(random));
    return values;
}

TEST_F(GemmPaths, EveryPathAddsTheProductsInOrderAndWritesOnlyItsColumns) {
    struct Case {
        int64_t M, K, N;
        bool bias;
        int64_t ldaPad, ldcPad;
    };
    // Row counts around both tile heights, column counts around one and two
    // panels, an empty sum, and padded rows whose padding must stay as it was.
    const Case cases[] = {
        {1, 1, 1, false, 0, 0},   {3, 5, 7, true, 0, 0},     {4, 16, 8, false, 0, 0},  {5, 9, 9, true, 2, 3},
        {6, 33, 16, true, 0, 1},  {7, 64, 17, false, 1, 5},  {11, 3, 24, true, 0, 0},  {12, 17, 31, true, 4, 2},
        {13, 37, 29, false, 0, 0}, {55, 256, 130, true, 0, 0}, {2, 0, 10, true, 0, 0}, {9, 8, 15, false, 0, 7},
    };
    std::mt19937 random(28);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.M << "x" << c.K << " by " << c.K << "x" << c.N << (c.bias ? " + bias" : "")
                                          << " lda+" << c.ldaPad << " ldc+" << c.ldcPad);
        const int64_t lda = c.K + c.ldaPad, ldc = c.N + c.ldcPad;
        const auto a = spread(static_cast<std::size_t>(c.M * lda), random);
        const auto wide = spread(static_cast<std::size_t>(c.K * c.N), random);
        const auto bias = spread(static_cast<std::size_t>(c.N), random);
        // The same kernel over fp32 panels, and over half-precision panels of
        // weights that are halves (widened exactly as they are loaded), scaled
        // into the half range, its subnormals included.
        std::vector<float> halves(wide.size());
        for (std::size_t k = 0; k < wide.size(); ++k) halves[k] = halfToFloat(floatToHalf(std::ldexp(wide[k], -8)));
        for (const bool half : {false, true}) {
            SCOPED_TRACE(half ? "half-precision panels" : "fp32 panels");
            const auto& b = half ? halves : wide;
            PackedMatrix packed;
            if (half) packed.packWeights(b.data(), c.K, c.N, c.N, 1);
            else packed.pack(b.data(), c.K, c.N, c.N, 1);
            EXPECT_EQ(packed.isHalf(), half);

            std::vector<float> expected(static_cast<std::size_t>(c.M * ldc), -7.0f);
            for (int64_t m = 0; m < c.M; ++m)
                for (int64_t n = 0; n < c.N; ++n) {
                    float sum = 0.0f;
                    for (int64_t k = 0; k < c.K; ++k) {
                        const float product = a[m * lda + k] * b[k * c.N + n];
                        sum = sum + product;
                    }
                    expected[m * ldc + n] = c.bias ? sum + bias[n] : sum;
                }
            for (const GemmPath path : {GemmPath::baseline, GemmPath::avx2}) {
                if (!useGemmPath(path)) continue;
                SCOPED_TRACE(nameOf(path));
                std::vector<float> out(expected.size(), -7.0f);
                gemm(a.data(), c.M, lda, packed, c.bias ? bias.data() : nullptr, out.data(), ldc);
                EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
            }
        }
    }
}

// Weights with one value that no half holds exactly (a wider mantissa, a
// NaN's payload) keep fp32 panels, so that no weight is rounded.
TEST(PackedWeights, KeepFp32PanelsUnlessEveryValueIsAHalf) {
    const float notHalves[] = {1.0f + 1.0f / 4096, 1e-10f, 70000.0f, std::bit_cast<float>(0x7fc00001u)};
    for (const float odd : notHalves) {
        SCOPED_TRACE(odd);
        std::vector<float> b(6 * 9, 0.5f);
        b[31] = odd;
        PackedMatrix packed;
        packed.packWeights(b.data(), 6, 9, 9, 1);
        EXPECT_FALSE(packed.isHalf());
        EXPECT_EQ(std::bit_cast<uint32_t>(packed.panel(0)[3 * PackedMatrix::kPanel + 4]),
                  std::bit_cast<uint32_t>(odd));
        b[31] = -0.0f;
        packed.packWeights(b.data(), 6, 9, 9, 1);
        EXPECT_TRUE(packed.isHalf());
        EXPECT_EQ(packed.bytes(), 2u * 6 * 16);
    }
}

TEST_F(GemmPaths, TheFastestPathIsTakenAndAMissingOneIsRefused) {
    EXPECT_EQ(gemmPath(), gemmPathSupported(GemmPath::avx2) ? GemmPath::avx2 : GemmPath::baseline);
    ASSERT_TRUE(useGemmPath(GemmPath::baseline));
    EXPECT_EQ(gemmPath(), GemmPath::baseline);
    EXPECT_EQ(useGemmPath(GemmPath::avx2), gemmPathSupported(GemmPath::avx2));
    EXPECT_EQ(gemmPath(), gemmPathSupported(GemmPath::avx2) ? GemmPath::avx2 : GemmPath::baseline);
}

// Every pack of the catalogue, every output: linear, matmul and conv layers,
// with all the other operations between them, give bit-equal results.
TEST_F(GemmPaths, EveryModelPackGivesTheSameBytesOnEveryPath) {
    if (!gemmPathSupported(GemmPath::avx2)) GTEST_SKIP() << "this processor has only the baseline path";
    for (const auto& entry : coreml::modelCatalogue()) {
        SCOPED_TRACE(entry.id);
        auto session = testing::onWorker([&] { return std::make_unique<ModelSession>(entry.id, InferenceOptions{}); });
        const auto in = testing::catalogueInputs(entry.id, 11);
        std::vector<std::string> bytes[2];  // per path, each output's values as raw bytes
        for (const GemmPath path : {GemmPath::baseline, GemmPath::avx2}) {
            ASSERT_TRUE(useGemmPath(path));
            for (const auto& output : entry.outputs) {
                const char* names[] = {output.name};
                std::string raw;
                if (output.isInteger) {
                    const auto t = session->run_multi_i64(in.inputs, {}, names).at(0);
                    raw.assign(reinterpret_cast<const char*>(t.data.data()), t.data.size() * sizeof(t.data[0]));
                } else {
                    const auto t = session->run(in.inputs, {}, names);
                    raw.assign(reinterpret_cast<const char*>(t.data.data()), t.data.size() * sizeof(t.data[0]));
                }
                EXPECT_FALSE(raw.empty()) << output.name;
                bytes[static_cast<int>(path)].push_back(std::move(raw));
            }
        }
        for (std::size_t o = 0; o < entry.outputs.size(); ++o)
            EXPECT_TRUE(bytes[0][o] == bytes[1][o]) << entry.outputs[o].name << " differs";
    }
}

}  // namespace
}  // namespace lum::mlmodel
