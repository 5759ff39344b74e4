// The executor: operations against values worked out by hand or by a naive
// loop, and the rejections of programs that cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <thread>

#include "motionsynth/tests/TestSupport.h"
#include "motionsynth/tools/ProgramBuilder.h"

namespace lum::mlmodel {
namespace {

using packgen::ProgramBuilder;
using Build = std::function<void(ProgramBuilder&)>;

// Builds a program in memory and loads it as a model, weights included. Returns null with the
// reason in error if loading fails. A keepBlobBytes below the blob's size cuts the weight file
// short, to test ranges that point past its end; the default leaves it whole.
std::shared_ptr<Model> compile(const Build& build, std::string& error, std::size_t keepBlobBytes = SIZE_MAX) {
    ProgramBuilder p(1);
    build(p);
    packgen::ModelFiles files;
    files.modelFile = p.modelFile();
    std::string blob = p.blob();
    // The guard matters: resize would otherwise grow the blob, and with the default SIZE_MAX it
    // would throw.
    if (keepBlobBytes < blob.size()) blob.resize(keepBlobBytes);
    files.weights.emplace(packgen::kWeightPath, blob);
    return testing::loadModel(files, error);
}

// The vector is taken by reference because the array is given its data pointer; it has to stay
// alive and unresized until the prediction is done.
std::shared_ptr<MultiArray> arrayOf(std::vector<float>& values, const std::vector<int64_t>& shape) {
    std::string error;
    return MultiArray::create(values.data(), shape, ArrayDataType::Float32, packedStrides(shape), nullptr, error);
}

// One row of the operation table: an input, the program that uses it, and the shape and values
// expected from its only output.
struct OpCase {
    const char* name;
    std::vector<int64_t> xShape;
    std::vector<float> x;
    Build build;  // input "x" exists; must declare the output "y"
    std::vector<int64_t> yShape;
    std::vector<float> y;
};

std::vector<float> iota(int n, float from = 0.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(Program, OperationTable) {
    // The last argument chooses half precision for the declared input; false keeps it at full
    // precision, to match arrayOf.
    const auto in = [](ProgramBuilder& p, const std::vector<int64_t>& shape) { return p.input("x", shape, false); };
    const auto out = [](ProgramBuilder& p, const std::string& v, const std::vector<int64_t>& shape) {
        p.output(v, "y", ArrayDataType::Float32, shape);
    };
    const std::vector<OpCase> cases = {
        {"add broadcasts a row", {2, 3}, iota(6),
         [&](ProgramBuilder& p) {
             // The shape {3} lines up with the last axis, so the row is added to both rows: 0 + 10
             // in the first, 3 + 10 = 13 in the second.
             out(p, p.op("add", {{"x", {in(p, {2, 3})}}, {"y", {p.constFloats({10, 20, 30}, {3})}}}, {2, 3}), {2, 3});
         },
         {2, 3}, {10, 21, 32, 13, 24, 35}},
        {"sub broadcasts a column", {2, 3}, iota(6),
         [&](ProgramBuilder& p) {
             // The column holds one value per row: 1 is taken from 0, 1, 2 and 2 from 3, 4, 5.
             out(p, p.op("sub", {{"x", {in(p, {2, 3})}}, {"y", {p.constFloats({1, 2}, {2, 1})}}}, {2, 3}), {2, 3});
         },
         {2, 3}, {-1, 0, 1, 1, 2, 3}},
        {"maximum with a scalar", {4}, {-2, -1, 1, 2},
         [&](ProgramBuilder& p) { out(p, p.op("maximum", {{"x", {in(p, {4})}}, {"y", {p.constFloat(0)}}}, {4}), {4}); },
         {4}, {0, 0, 1, 2}},
        {"real_div and pow", {2}, {2, 4},
         [&](ProgramBuilder& p) {
             // 2 and 4 are halved to 1 and 2, then cubed to 1 and 8. Chaining the two also shows
             // that an operation reads the result of another.
             const auto x = in(p, {2});
             const auto d = p.op("real_div", {{"x", {x}}, {"y", {p.constFloat(2)}}}, {2});
             out(p, p.op("pow", {{"x", {d}}, {"y", {p.constFloat(3)}}}, {2}), {2});
         },
         {2}, {1, 8}},
        {"softmax over the last axis", {2, 2}, {0, 0, 0, std::log(3.0f)},
         [&](ProgramBuilder& p) { out(p, p.op("softmax", {{"x", {in(p, {2, 2})}}, {"axis", {p.constInt(-1)}}}, {2, 2}), {2, 2}); },
         {2, 2}, {0.5f, 0.5f, 0.25f, 0.75f}},
        {"layer_norm of a row", {1, 4}, {1, 2, 3, 4},
         [&](ProgramBuilder& p) {
             // The mean is 2.5 and the variance 5 / 4 = 1.25, divided by the count and not by the
             // count less one. So the first value is -1.5 / sqrt(1.25) = -1.3416. A zero epsilon
             // keeps it out of the numbers.
             out(p, p.op("layer_norm", {{"x", {in(p, {1, 4})}}, {"axes", {p.constInts({-1})}}, {"epsilon", {p.constFloat(0)}}},
                         {1, 4}),
                 {1, 4});
         },
         {1, 4}, {-1.3416408f, -0.4472136f, 0.4472136f, 1.3416408f}},
        {"reduce_mean keeps dims", {2, 3}, iota(6),
         [&](ProgramBuilder& p) {
             // Axis 1 is averaged within each row: (0 + 1 + 2) / 3 = 1 and (3 + 4 + 5) / 3 = 4.
             // Keeping the dimension gives {2, 1}, not {2}.
             out(p, p.op("reduce_mean", {{"x", {in(p, {2, 3})}}, {"axes", {p.constInts({1})}}, {"keep_dims", {p.constBool(true)}}},
                         {2, 1}),
                 {2, 1});
         },
         {2, 1}, {1, 4}},
        {"reduce_sum over everything", {2, 3}, iota(6),
         [&](ProgramBuilder& p) { out(p, p.op("reduce_sum", {{"x", {in(p, {2, 3})}}}, {}), {}); }, {}, {15}},
        {"transpose", {2, 3}, iota(6),
         [&](ProgramBuilder& p) { out(p, p.op("transpose", {{"x", {in(p, {2, 3})}}, {"perm", {p.constInts({1, 0})}}}, {3, 2}), {3, 2}); },
         {3, 2}, {0, 3, 1, 4, 2, 5}},
        {"reshape infers a dimension", {2, 3}, iota(6),
         [&](ProgramBuilder& p) { out(p, p.op("reshape", {{"x", {in(p, {2, 3})}}, {"shape", {p.constInts({3, -1})}}}, {3, 2}), {3, 2}); },
         {3, 2}, iota(6)},
        {"squeeze and expand_dims", {1, 3}, iota(3),
         [&](ProgramBuilder& p) {
             // Without axes, squeeze drops the dimension of size 1. The axis -1 of expand_dims
             // then counts in the result, so the new dimension goes last.
             const auto s = p.op("squeeze", {{"x", {in(p, {1, 3})}}}, {3});
             out(p, p.op("expand_dims", {{"x", {s}}, {"axes", {p.constInts({-1})}}}, {3, 1}), {3, 1});
         },
         {3, 1}, iota(3)},
        {"concat on the last axis", {2, 1}, {1, 2},
         [&](ProgramBuilder& p) {
             // The parts differ along the joined axis, one column and two, so each output row has
             // to take 1 value from x and then 2 from the constant.
             const auto x = in(p, {2, 1});
             out(p, p.op("concat", {{"values", {x, p.constFloats({7, 8, 9, 10}, {2, 2})}}, {"axis", {p.constInt(-1)}}}, {2, 3}),
                 {2, 3});
         },
         {2, 3}, {1, 7, 8, 2, 9, 10}},
        {"split then add the halves", {1, 4}, {1, 2, 3, 4},
         [&](ProgramBuilder& p) {
             // The halves are {1, 2} and {3, 4}; the second one starts inside the input, so its
             // sum is right only if that offset is.
             const auto parts = p.opMulti("split", {{"x", {in(p, {1, 4})}}, {"num_splits", {p.constInt(2)}}, {"axis", {p.constInt(1)}}},
                                          {{1, 2}, {1, 2}});
             out(p, p.op("add", {{"x", {parts[0]}}, {"y", {parts[1]}}}, {1, 2}), {1, 2});
         },
         {1, 2}, {4, 6}},
        {"slice_by_index with a negative stride", {5}, iota(5),
         [&](ProgramBuilder& p) {
             // A begin of -1 is the last index, 4. Steps of -2 visit 4 and 2, and stop before 0
             // because the end is exclusive.
             out(p, p.op("slice_by_index", {{"x", {in(p, {5})}}, {"begin", {p.constInts({-1})}}, {"end", {p.constInts({0})}},
                                            {"stride", {p.constInts({-2})}}},
                         {2}),
                 {2});
         },
         {2}, {4, 2}},
        {"slice_by_size to the end", {2, 3}, iota(6),
         [&](ProgramBuilder& p) {
             // A size of -1 takes all that is left from begin: row 1, columns 1 and 2, which hold
             // 4 and 5.
             out(p, p.op("slice_by_size", {{"x", {in(p, {2, 3})}}, {"begin", {p.constInts({1, 1})}}, {"size", {p.constInts({1, -1})}}},
                         {1, 2}),
                 {1, 2});
         },
         {1, 2}, {4, 5}},
        {"pad reflects", {3}, {1, 2, 3},
         [&](ProgramBuilder& p) {
             // Two values go before and one after, mirrored around the edge value without
             // repeating it: 3, 2, then 1, 2, 3, then 2.
             out(p, p.op("pad", {{"x", {in(p, {3})}}, {"pad", {p.constInts({2, 1})}}, {"mode", {p.constString("reflect")}}}, {6}), {6});
         },
         {6}, {3, 2, 1, 2, 3, 2}},
        {"pad with a constant", {2}, {1, 2},
         [&](ProgramBuilder& p) {
             out(p, p.op("pad", {{"x", {in(p, {2})}}, {"pad", {p.constInts({1, 1})}}, {"constant_val", {p.constFloat(9)}}}, {4}), {4});
         },
         {4}, {9, 1, 2, 9}},
        {"argmin then gather picks the nearest row", {1, 3}, {0.9f, 0.1f, 0.5f},
         [&](ProgramBuilder& p) {
             // The smallest value, 0.1, is at index 1, so gather copies row 1 of the table. The
             // indices have shape {1}, which takes the place of the table's axis 0 and gives {1,
             // 2}.
             const auto i = p.op("reduce_argmin", {{"x", {in(p, {1, 3})}}, {"axis", {p.constInt(-1)}}}, {1}, ValueDataType::Int32);
             const auto table = p.constFloats({10, 11, 20, 21, 30, 31}, {3, 2});
             out(p, p.op("gather", {{"x", {table}}, {"indices", {i}}, {"axis", {p.constInt(0)}}}, {1, 2}), {1, 2});
         },
         {1, 2}, {20, 21}},
        {"cast to fp16 rounds to even", {2}, {2049, 2051},
         [&](ProgramBuilder& p) {
             // Above 2048 halves are 2 apart, so both inputs are ties. 2049 goes down to 2048 and
             // 2051 up to 2052, the neighbours with an even mantissa. The output is Float32, so
             // the rounding must come from the cast itself.
             out(p, p.op("cast", {{"x", {in(p, {2})}}, {"dtype", {p.constString("fp16")}}}, {2}), {2});
         },
         {2}, {2048, 2052}},
        {"clip, relu, rsqrt, log", {3}, {-4, 0.25f, 4},
         [&](ProgramBuilder& p) {
             // The steps give -1, 0.25, 1 after clip, then 0, 0.25, 1 after relu. Rsqrt adds its
             // epsilon of 1 under the root: 1, 1 / sqrt(1.25), 1 / sqrt(2). The log of those is
             // minus half the log of 1, 1.25 and 2.
             const auto c = p.op("clip", {{"x", {in(p, {3})}}, {"alpha", {p.constFloat(-1)}}, {"beta", {p.constFloat(1)}}}, {3});
             const auto r = p.op("relu", {{"x", {c}}}, {3});
             const auto s = p.op("rsqrt", {{"x", {r}}, {"epsilon", {p.constFloat(1)}}}, {3});
             out(p, p.op("log", {{"x", {s}}}, {3}), {3});
         },
         {3}, {0, -0.5f * std::log(1.25f), -0.5f * std::log(2.0f)}},
        {"gelu, silu, sigmoid, tanh at zero and one", {2}, {0, 1},
         [&](ProgramBuilder& p) {
             // Summing the four results lets one output check them all. At 0 only sigmoid
             // contributes, 0.5. At 1 silu equals sigmoid, 0.7310586, so that number appears
             // twice; gelu without a mode is expected in its exact form, 0.8413447.
             const auto x = in(p, {2});
             const auto g = p.op("gelu", {{"x", {x}}}, {2});
             const auto s = p.op("silu", {{"x", {x}}}, {2});
             const auto sg = p.op("sigmoid", {{"x", {x}}}, {2});
             const auto t = p.op("tanh", {{"x", {x}}}, {2});
             const auto a = p.op("add", {{"x", {g}}, {"y", {s}}}, {2});
             const auto b = p.op("add", {{"x", {sg}}, {"y", {t}}}, {2});
             out(p, p.op("add", {{"x", {a}}, {"y", {b}}}, {2}), {2});
         },
         {2}, {0.5f, 0.8413447f + 0.7310586f + 0.7310586f + 0.7615942f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto model = compile(c.build, error);
        ASSERT_TRUE(model) << error;
        // The case is const, while arrayOf needs a vector it can point into, hence the copy.
        auto x = c.x;
        FeatureMap outputs;
        ASSERT_TRUE(model->predict({{"x", arrayOf(x, c.xShape)}}, outputs, error)) << error;
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].second->shape(), c.yShape);
        // This has to be an ASSERT: the loop below reads through a raw pointer and would run past
        // a shorter output.
        ASSERT_EQ(outputs[0].second->count(), static_cast<int64_t>(c.y.size()));
        const auto* y = static_cast<const float*>(outputs[0].second->dataPointer());
        for (std::size_t k = 0; k < c.y.size(); ++k) EXPECT_NEAR(y[k], c.y[k], 1e-5f) << k;
    }
}

// linear, matmul and conv share the blocked kernel: compare with naive loops
// at sizes that leave remainders in both directions.
TEST(Program, MatrixOperationsMatchNaiveLoops) {
    const int64_t M = 7, K = 13, N = 19;
    std::vector<float> a = testing::randomTensor({M, K}, 1).data;
    const auto w = testing::randomTensor({N, K}, 2).data;
    const auto bias = testing::randomTensor({N}, 3).data;
    std::string error;
    auto model = compile(
        [&](ProgramBuilder& p) {
            const auto x = p.input("x", {M, K}, false);
            const auto wt = p.constFloats(w, {N, K});
            // The weight has a row per output, {N, K}, so linear computes x times its transpose.
            // The matmul below, with transpose_y set, is the same product without the bias, and
            // one naive sum serves both.
            const auto lin = p.op("linear", {{"x", {x}}, {"weight", {wt}}, {"bias", {p.constFloats(bias, {N})}}}, {M, N});
            p.output(lin, "lin", ArrayDataType::Float32, {M, N});
            const auto mm = p.op("matmul", {{"x", {x}}, {"y", {wt}}, {"transpose_y", {p.constBool(true)}}}, {M, N});
            p.output(mm, "mm", ArrayDataType::Float32, {M, N});
            // conv over a [1, K, M] signal with kernel 3, stride 2, padding 1.
            const auto xt = p.op("transpose", {{"x", {x}}, {"perm", {p.constInts({1, 0})}}}, {K, M});
            const auto x3 = p.op("expand_dims", {{"x", {xt}}, {"axes", {p.constInts({0})}}}, {1, K, M});
            const auto cw = p.constFloats(testing::randomTensor({N, K, 3}, 4).data, {N, K, 3});
            // With padding 1 on both sides the signal is 7 + 2 = 9 long, and a kernel of 3 at
            // stride 2 fits (9 - 3) / 2 + 1 = 4 times.
            const auto cv = p.op("conv", {{"x", {x3}}, {"weight", {cw}}, {"strides", {p.constInts({2})}},
                                          {"pad_type", {p.constString("custom")}}, {"pad", {p.constInts({1, 1})}}},
                                 {1, N, 4});
            p.output(cv, "conv", ArrayDataType::Float32, {1, N, 4});
        },
        error);
    ASSERT_TRUE(model) << error;
    FeatureMap outputs;
    ASSERT_TRUE(model->predict({{"x", arrayOf(a, {M, K})}}, outputs, error)) << error;
    // Outputs are read by index, so these numbers depend on the order of the p.output calls above.
    const auto* lin = static_cast<const float*>(outputs[0].second->dataPointer());
    const auto* mm = static_cast<const float*>(outputs[1].second->dataPointer());
    for (int64_t m = 0; m < M; ++m)
        for (int64_t n = 0; n < N; ++n) {
            float sum = 0;
            for (int64_t k = 0; k < K; ++k) sum += a[m * K + k] * w[n * K + k];
            EXPECT_NEAR(mm[m * N + n], sum, 1e-4f);
            EXPECT_NEAR(lin[m * N + n], sum + bias[n], 1e-4f);
        }
    // The same shape and seed as inside the program, which the comparison needs to give the same
    // weights.
    const auto cw = testing::randomTensor({N, K, 3}, 4).data;
    const auto* cv = static_cast<const float*>(outputs[2].second->dataPointer());
    for (int64_t n = 0; n < N; ++n)
        for (int64_t o = 0; o < 4; ++o) {
            float sum = 0;
            for (int64_t c = 0; c < K; ++c)
                for (int64_t k = 0; k < 3; ++k) {
                    // Undoes stride and padding. For o = 0, k = 0 it is -1 and for o = 3, k = 2 it
                    // is 7; both lie in the padding, add nothing and are skipped below.
                    const int64_t i = o * 2 + k - 1;
                    // The signal was transposed for the convolution, but a still has a row per
                    // position, hence i * K + c.
                    if (i >= 0 && i < M) sum += a[i * K + c] * cw[(n * K + c) * 3 + k];
                }
            EXPECT_NEAR(cv[n * 4 + o], sum, 1e-4f);
        }
}

// A head on the first rows: the row-wise steps before it compute only the
// rows it reads, and give them bit for bit as when every row is read (by an
// output, or by a step that is not row-wise).
TEST(Program, AHeadOnTheFirstRowsGetsTheValuesOfEveryRowComputed) {
    const int64_t S = 6, D = 4, F = 5;
    std::vector<float> x = testing::randomTensor({1, S, D}, 5).data;
    const auto w = testing::randomTensor({F, D}, 6).data;
    const auto bias = testing::randomTensor({F}, 7).data;
    const auto perRow = testing::randomTensor({1, S, 1}, 8).data;
    // Chooses what reads the chain besides the head: nothing, an output of its last step, or a
    // transpose that taps it at the gelu.
    enum class Extra { none, everyRow, transposed };
    // Runs the same chain with the chosen extra reader and returns the head's values. other
    // receives the second output, so it may only be passed when extra adds one.
    const auto run = [&](Extra extra, std::vector<float>* other) {
        std::string error;
        auto model = compile(
            [&](ProgramBuilder& p) {
                const auto in = p.input("x", {1, S, D}, false);
                const auto h = p.op("linear", {{"x", {in}}, {"weight", {p.constFloats(w, {F, D})}}, {"bias", {p.constFloats(bias, {F})}}},
                                    {1, S, F});
                const auto g = p.op("gelu", {{"x", {h}}, {"mode", {p.constString("EXACT")}}}, {1, S, F});
                const auto a = p.op("add", {{"x", {g}}, {"y", {h}}}, {1, S, F});
                // One factor per row, so a mix-up between a row's index in the full tensor and in
                // the computed part would change the values.
                const auto m = p.op("mul", {{"x", {a}}, {"y", {p.constFloats(perRow, {1, S, 1})}}}, {1, S, F});
                const auto n = p.op("layer_norm", {{"x", {m}}, {"axes", {p.constInts({-1})}}}, {1, S, F});
                // The slice takes rows 1 and 2 of 6. It does not begin at row 0, so the head also
                // depends on where the rows start.
                const auto head = p.op("slice_by_index", {{"x", {n}}, {"begin", {p.constInts({0, 1, 0})}},
                                                          {"end", {p.constInts({1, 3, F})}}},
                                       {1, 2, F});
                p.output(head, "head", ArrayDataType::Float32, {1, 2, F});
                if (extra == Extra::everyRow) p.output(n, "all", ArrayDataType::Float32, {1, S, F});
                // The transpose reads g in the middle of the chain, so the linear layer and gelu
                // must fill every row although the later steps serve only the head.
                if (extra == Extra::transposed)
                    p.output(p.op("transpose", {{"x", {g}}, {"perm", {p.constInts({0, 2, 1})}}}, {1, F, S}), "all",
                             ArrayDataType::Float32, {1, F, S});
            },
            error);
        EXPECT_TRUE(model) << error;
        FeatureMap outputs;
        // EXPECT is used since ASSERT cannot return from a lambda that has a result; the test on
        // model keeps a failed load from being dereferenced.
        EXPECT_TRUE(model && model->predict({{"x", arrayOf(x, {1, S, D})}}, outputs, error)) << error;
        const auto values = [&](std::size_t k) {
            const auto* data = static_cast<const float*>(outputs.at(k).second->dataPointer());
            return std::vector<float>(data, data + outputs.at(k).second->count());
        };
        if (other) *other = values(1);
        return values(0);
    };
    std::vector<float> every, transposed;
    const auto head = run(Extra::none, nullptr);
    ASSERT_EQ(head.size(), static_cast<std::size_t>(2 * F));
    EXPECT_EQ(head, run(Extra::everyRow, &every));
    // Each row has 5 values, so rows 1 and 2 are the values from 5 up to 15 of the full output.
    // Comparing with equality, without a tolerance, is the point here.
    EXPECT_EQ(head, std::vector<float>(every.begin() + F, every.begin() + 3 * F));
    EXPECT_EQ(head, run(Extra::transposed, &transposed));
    // gelu of the linear layer, every row of it, as the transpose read it.
    for (int64_t r = 0; r < S; ++r)
        for (int64_t c = 0; c < F; ++c) {
            float sum = 0;
            for (int64_t k = 0; k < D; ++k) sum += x[r * D + k] * w[c * D + k];
            const float h = sum + bias[c];
            // The output is transposed, so feature c of row r is at c * S + r. The expected value
            // is the exact gelu, h / 2 * (1 + erf(h / sqrt(2))).
            EXPECT_NEAR(transposed[c * S + r], 0.5f * h * (1.0f + std::erf(h / std::sqrt(2.0f))), 1e-5f) << r << "," << c;
        }
}

// Weights and biases live on only in the operations' own forms once loaded;
// a constant that some operation also reads while running, or that is an
// output, keeps its values.
TEST(Program, AWeightAlsoReadWhileRunningKeepsItsValues) {
    const std::vector<float> w = {1, 2, 3, 4, 5, 6};
    // Both orders are tried because a weight may meet its linear layer before or after the
    // operation that reads it as plain values. Neither order may lose them.
    for (const bool linearFirst : {true, false}) {
        SCOPED_TRACE(linearFirst ? "linear first" : "add first");
        std::string error;
        auto model = compile(
            [&](ProgramBuilder& p) {
                const auto x = p.input("x", {1, 3}, false);
                const auto wt = p.constFloats(w, {2, 3});
                const auto bias = p.constFloats({10, 20}, {2});
                // Two linear layers share one weight, with and without a bias, so the weight's
                // prepared form serves more than one user.
                const auto linear = [&] {
                    p.output(p.op("linear", {{"x", {x}}, {"weight", {wt}}}, {1, 2}), "lin", ArrayDataType::Float32, {1, 2});
                    p.output(p.op("linear", {{"x", {x}}, {"weight", {wt}}, {"bias", {bias}}}, {1, 2}), "biased",
                             ArrayDataType::Float32, {1, 2});
                };
                // These additions use the weight and the bias as ordinary operands, which needs
                // their original values at run time.
                const auto reads = [&] {
                    p.output(p.op("add", {{"x", {x}}, {"y", {wt}}}, {2, 3}), "sum", ArrayDataType::Float32, {2, 3});
                    p.output(p.op("add", {{"x", {bias}}, {"y", {bias}}}, {2}), "twice", ArrayDataType::Float32, {2});
                };
                if (linearFirst) linear();
                reads();
                if (!linearFirst) linear();
                // This weight is read by no running operation but a linear layer, whose result is
                // unused. Being an output is the only thing that keeps its values needed.
                const auto only = p.constFloats({7, 8}, {1, 2});
                p.op("linear", {{"x", {p.constFloats({1, 1}, {1, 2})}}, {"weight", {only}}}, {1, 1});
                p.output(only, "weight", ArrayDataType::Float32, {1, 2});
            },
            error);
        ASSERT_TRUE(model) << error;
        std::vector<float> x = {1, 0, -1};
        FeatureMap outputs;
        ASSERT_TRUE(model->predict({{"x", arrayOf(x, {1, 3})}}, outputs, error)) << error;
        // Outputs are looked up by name because their order changes with linearFirst. An absent
        // name gives null, which the ASSERT below catches before the pointers are read.
        const auto values = [&](std::string_view name) {
            for (const auto& [key, array] : outputs)
                if (key == name) return static_cast<const float*>(array->dataPointer());
            return static_cast<const float*>(nullptr);
        };
        ASSERT_TRUE(values("lin") && values("biased") && values("sum") && values("twice") && values("weight"));
        // With x = {1, 0, -1} the rows give 1 - 3 = -2 and 4 - 6 = -2; the bias of 10 and 20 turns
        // them into 8 and 18.
        EXPECT_FLOAT_EQ(values("lin")[0], -2);
        EXPECT_FLOAT_EQ(values("lin")[1], -2);
        EXPECT_FLOAT_EQ(values("biased")[0], 8);
        EXPECT_FLOAT_EQ(values("biased")[1], 18);
        EXPECT_FLOAT_EQ(values("twice")[0], 20);
        EXPECT_FLOAT_EQ(values("twice")[1], 40);
        const std::vector<float> sum(values("sum"), values("sum") + 6);
        // x is broadcast over both rows of the weight: 1 + 1, 2 + 0, 3 - 1 and 4 + 1, 5 + 0, 6 -
        // 1.
        EXPECT_EQ(sum, (std::vector<float>{2, 2, 2, 5, 5, 5}));
        EXPECT_FLOAT_EQ(values("weight")[0], 7);
        EXPECT_FLOAT_EQ(values("weight")[1], 8);
    }
}

// Every case has to fail at load time, not in a prediction, and with exactly the text given.
TEST(Program, ProgramsThatCannotRunAreRejected) {
    struct Case {
        const char* name;
        Build build;
        std::string error;
        // Only the blob case sets this; the others keep their weights whole, so that a short file
        // cannot be the reason they fail.
        std::size_t keepBlob = SIZE_MAX;
    };
    const std::vector<Case> cases = {
        {"unknown operation",
         [](ProgramBuilder& p) {
             const auto x = p.input("x", {2}, false);
             p.output(p.op("fancy_op", {{"x", {x}}}, {2}), "y", ArrayDataType::Float32, {2});
         },
         "unsupported operation 'fancy_op'"},
        {"undefined name",
         [](ProgramBuilder& p) {
             p.input("x", {2}, false);
             p.output(p.op("relu", {{"x", {"nope"}}}, {2}), "y", ArrayDataType::Float32, {2});
         },
         "undefined name 'nope'"},
        {"duplicate output feature",
         [](ProgramBuilder& p) {
             const auto x = p.input("x", {2}, false);
             // The same value may be read twice, but two outputs under one feature name would
             // leave the caller unable to tell them apart.
             p.output(x, "y", ArrayDataType::Float32, {2});
             p.output(x, "y", ArrayDataType::Float32, {2});
         },
         "duplicate feature 'y'"},
        {"dimension below 1",
         [](ProgramBuilder& p) {
             const auto x = p.input("x", {2, 0}, false);
             p.output(x, "y", ArrayDataType::Float32, {2, 0});
         },
         "feature 'x' has a dimension below 1"},
        {"tensor over 2^26 elements",
         [](ProgramBuilder& p) {
             // 2^14 * 2^13 = 2^27, twice the limit. Nothing of that size is allocated by the test,
             // since the load fails on the declared shape.
             const auto x = p.input("x", {1 << 14, 1 << 13}, false);
             p.output(x, "y", ArrayDataType::Float32, {1 << 14, 1 << 13});
         },
         "value 'x' has over 2^26 elements"},
        {"operands that do not broadcast",
         [](ProgramBuilder& p) {
             // Shapes are lined up from the right, so the 2 meets the 3 and not the leading 2.
             const auto x = p.input("x", {2, 3}, false);
             p.output(p.op("add", {{"x", {x}}, {"y", {p.constFloats({1, 2}, {2})}}}, {2, 3}), "y", ArrayDataType::Float32, {2, 3});
         },
         "operation 'add': operands [2, 3] and [2] do not broadcast"},
        {"weight that does not fit",
         [](ProgramBuilder& p) {
             // The weight's second dimension has to match the last one of x, and 2 is not 3. The
             // declared output {1, 4} would fit the weight, so the input side is what fails.
             const auto x = p.input("x", {1, 3}, false);
             p.output(p.op("linear", {{"x", {x}}, {"weight", {p.weight({4, 2}, 2)}}}, {1, 4}), "y", ArrayDataType::Float32, {1, 4});
         },
         "operation 'linear': x [1, 3] does not fit weight [4, 2]"},
        {"declared output shape differs",
         [](ProgramBuilder& p) {
             // Relu keeps its input's shape, so the real result is {2}. The program's declared
             // shapes are checked against the computed ones, not taken on trust.
             const auto x = p.input("x", {2}, false);
             p.output(p.op("relu", {{"x", {x}}}, {3}), "y", ArrayDataType::Float32, {3});
         },
         "operation 'relu': output 'v0' is declared [3] but is [2]"},
        {"blob range outside its file",
         [](ProgramBuilder& p) {
             // The weight has 64 * 64 = 4096 elements, and the blob is cut to the 1000 bytes given
             // after the error text.
             const auto x = p.input("x", {1, 64}, false);
             p.output(p.op("linear", {{"x", {x}}, {"weight", {p.weight({64, 64}, 64)}}}, {1, 64}), "y", ArrayDataType::Float32,
                      {1, 64});
         },
         "blob range outside its file", 1000},
        {"reshape to another count",
         [](ProgramBuilder& p) {
             // Six elements cannot fill 4 * 2 = 8 places. Neither dimension is -1, so there is
             // nothing to infer.
             const auto x = p.input("x", {2, 3}, false);
             p.output(p.op("reshape", {{"x", {x}}, {"shape", {p.constInts({4, 2})}}}, {4, 2}), "y", ArrayDataType::Float32, {4, 2});
         },
         "operation 'reshape': [2, 3] cannot become [4, 2]"},
        {"input of main the description lacks",
         [](ProgramBuilder& p) {
             const auto x = p.input("x", {2}, false);
             // The second false keeps 'w' out of the model's description while the function still
             // takes it, so no caller could learn that it must be supplied.
             const auto w = p.input("w", {2}, false, false);
             p.output(p.op("add", {{"x", {x}}, {"y", {w}}}, {2}), "y", ArrayDataType::Float32, {2});
         },
         "input 'w' of function main is not an input of the model"},
        {"axis out of range",
         [](ProgramBuilder& p) {
             // A tensor of rank 2 has the axes 0 and 1, so 2 is the first one out of range.
             const auto x = p.input("x", {2, 3}, false);
             p.output(p.op("softmax", {{"x", {x}}, {"axis", {p.constInt(2)}}}, {2, 3}), "y", ArrayDataType::Float32, {2, 3});
         },
         "operation 'softmax': axis out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(compile(c.build, error, c.keepBlob));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Program, PredictionChecksTheCallersArrays) {
    std::string error;
    auto model = compile(
        [](ProgramBuilder& p) {
            const auto x = p.input("x", {1, 3}, false);
            // The indices come from the caller's floats, so they are unknown at load time and
            // gather has to check them during the prediction.
            const auto i = p.op("cast", {{"x", {x}}, {"dtype", {p.constString("int32")}}}, {1, 3}, ValueDataType::Int32);
            const auto g = p.op("gather", {{"x", {p.constFloats({5, 6}, {2})}}, {"indices", {i}}}, {1, 3});
            p.output(g, "y", ArrayDataType::Float16, {1, 3});
        },
        error);
    ASSERT_TRUE(model) << error;
    FeatureMap outputs;
    // A negative index counts from the end: -2 in a table of two entries is entry 0, so this input
    // is valid.
    std::vector<float> good = {0, 1, -2};
    ASSERT_TRUE(model->predict({{"x", arrayOf(good, {1, 3})}}, outputs, error)) << error;
    EXPECT_EQ(outputs[0].second->dataType(), ArrayDataType::Float16);
    EXPECT_FALSE(model->predict({}, outputs, error));
    EXPECT_EQ(error, "missing input 'x'");
    // The shape is compared with the declared one, so an array that is too large is refused as
    // well as one that is too small.
    std::vector<float> wide = {0, 1, 0, 1};
    EXPECT_FALSE(model->predict({{"x", arrayOf(wide, {1, 4})}}, outputs, error));
    EXPECT_EQ(error, "input 'x' has shape [1, 4] but the model declares [1, 3]");
    // An index computed at run time past the table fails the prediction, reading nothing.
    std::vector<float> far = {0, 1, 1e9f};
    EXPECT_FALSE(model->predict({{"x", arrayOf(far, {1, 3})}}, outputs, error));
    EXPECT_EQ(error, "gather index 1000000000 out of range");
    // Converting NaN to an integer is undefined in C++, so the cast needs a rule of its own for
    // it. The test asks only that the prediction succeeds and does not fix the resulting value.
    std::vector<float> nan = {0, std::nanf(""), 1};
    EXPECT_TRUE(model->predict({{"x", arrayOf(nan, {1, 3})}}, outputs, error)) << error;
}

// Values share places in one scratch only where their lifetimes do not
// overlap: a value viewed by a reshape lives as long as the view is read, a
// value read by every part of a split lives through all of them, and an
// output lives to the end. Each of the chain's same-sized values would take
// the place of one of those if it were let go too early.
Build chainWithLongLives() {
    return [](ProgramBuilder& p) {
        const auto x = p.input("x", {1, 8}, false);
        const auto a = p.op("mul", {{"x", {x}}, {"y", {p.constFloat(2)}}}, {1, 8});
        // The view is read again only at the very end, so the storage of a has to survive the five
        // additions in between.
        const auto view = p.op("reshape", {{"x", {a}}, {"shape", {p.constInts({8})}}}, {8});
        std::string b = a;
        std::string third;
        for (int k = 0; k < 5; ++k) {
            // Each round adds 1 to 2x, so b ends as 2x + 5. The value after the third round, 2x +
            // 3, is kept aside as an output.
            b = p.op("add", {{"x", {b}}, {"y", {p.constFloat(1)}}}, {1, 8});
            if (k == 2) third = b;
        }
        const auto parts = p.opMulti("split", {{"x", {b}}, {"num_splits", {p.constInt(2)}}, {"axis", {p.constInt(1)}}},
                                     {{1, 4}, {1, 4}});
        // The halves are joined in swapped order, so the second part is read first and the first
        // part has to last until then.
        const auto joined = p.op("concat", {{"values", {parts[1], parts[0]}}, {"axis", {p.constInt(1)}}}, {1, 8});
        const auto back = p.op("reshape", {{"x", {view}}, {"shape", {p.constInts({1, 8})}}}, {1, 8});
        p.output(p.op("add", {{"x", {back}}, {"y", {joined}}}, {1, 8}), "y", ArrayDataType::Float32, {1, 8});
        p.output(third, "third", ArrayDataType::Float32, {1, 8});
    };
}

// y = 2x + (2x + 5 with its halves swapped), third = 2x + 3.
void expectChain(const FeatureMap& outputs, const std::vector<float>& x) {
    // In a helper, ASSERT leaves only the helper; the calling test goes on.
    ASSERT_EQ(outputs.size(), 2u);
    const auto* y = static_cast<const float*>(outputs[0].second->dataPointer());
    const auto* third = static_cast<const float*>(outputs[1].second->dataPointer());
    for (int k = 0; k < 8; ++k) {
        // (k + 4) % 8 is the place in the other half. For x from -3 to 4, y[0] is 2 * -3 + (2 * 1
        // + 5) = 1. The numbers are small and whole, so exact comparison holds.
        EXPECT_EQ(y[k], 2 * x[k] + (2 * x[(k + 4) % 8] + 5)) << k;
        EXPECT_EQ(third[k], 2 * x[k] + 3) << k;
    }
}

TEST(Program, ValuesShareScratchOnlyWhereTheirLivesDoNotOverlap) {
    std::string error;
    auto chain = compile(chainWithLongLives(), error);
    ASSERT_TRUE(chain) << error;
    // Another model, larger, whose predictions run between the chain's on
    // the same scratch.
    auto other = compile(
        [](ProgramBuilder& p) {
            const auto x = p.input("x", {64, 8}, false);
            const auto e = p.op("exp", {{"x", {x}}}, {64, 8});
            p.output(p.op("mul", {{"x", {e}}, {"y", {p.constFloat(3)}}}, {64, 8}), "y", ArrayDataType::Float32, {64, 8});
        },
        error);
    ASSERT_TRUE(other) << error;
    auto x = iota(8, -3.0f);
    // The other model computes exp(7.5), about 1808, for all 512 elements. Such values left in the
    // scratch would stand out clearly in the chain's small results.
    std::vector<float> wide(64 * 8, 7.5f);
    // Filled once before the loop and checked again after it, to show that the outputs do not live
    // in the shared scratch.
    FeatureMap kept;
    ASSERT_TRUE(chain->predict({{"x", arrayOf(x, {1, 8})}}, kept, error)) << error;
    for (int round = 0; round < 3; ++round) {
        FeatureMap outputs;
        ASSERT_TRUE(other->predict({{"x", arrayOf(wide, {64, 8})}}, outputs, error)) << error;
        EXPECT_EQ(static_cast<const float*>(outputs[0].second->dataPointer())[511], std::exp(7.5f) * 3);
        // The map still holds the other model's output here. expectChain wants exactly two
        // entries, so predict has to replace the contents and not add to them.
        ASSERT_TRUE(chain->predict({{"x", arrayOf(x, {1, 8})}}, outputs, error)) << error;
        expectChain(outputs, x);
    }
    // What a caller holds is its own: later predictions leave it alone.
    expectChain(kept, x);
}

TEST(Program, PredictionsAtTheSameTimeEachHaveTheirOwnScratch) {
    std::string error;
    auto chain = compile(chainWithLongLives(), error);
    ASSERT_TRUE(chain) << error;
    // Each call has its own input, outputs and error text, so the model is all the two threads
    // share. It is run 300 times to give the predictions many chances to overlap.
    const auto run = [&](float from) {
        auto x = iota(8, from);
        for (int k = 0; k < 300; ++k) {
            FeatureMap outputs;
            std::string why;
            ASSERT_TRUE(chain->predict({{"x", arrayOf(x, {1, 8})}}, outputs, why)) << why;
            expectChain(outputs, x);
        }
    };
    // The two threads start from 100 and -50, so a value that slipped from one prediction into the
    // other would not match.
    std::thread other([&] { run(100.0f); });
    run(-50.0f);
    // The thread uses run and chain by reference, so it has to end before they go out of scope.
    other.join();
}

TEST(Program, HalfPrecisionInputsAreWidened) {
    std::string error;
    auto model = compile(
        [](ProgramBuilder& p) {
            // The true declares the input as Float16, while the arithmetic and the output below
            // stay in Float32.
            const auto x = p.input("x", {2}, true);
            p.output(p.op("mul", {{"x", {x}}, {"y", {p.constFloat(2)}}}, {2}), "y", ArrayDataType::Float32, {2});
        },
        error);
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(model->description().input("x")->dataType, ArrayDataType::Float16);
    auto array = MultiArray::zeros({2}, ArrayDataType::Float16, error);
    // The array is written as raw 16-bit patterns. 1.5 and -3 are exact in half precision, so
    // widening and doubling must give exactly 3 and -6.
    static_cast<uint16_t*>(array->dataPointer())[0] = floatToHalf(1.5f);
    static_cast<uint16_t*>(array->dataPointer())[1] = floatToHalf(-3.0f);
    FeatureMap outputs;
    ASSERT_TRUE(model->predict({{"x", array}}, outputs, error)) << error;
    const auto* y = static_cast<const float*>(outputs[0].second->dataPointer());
    EXPECT_EQ(y[0], 3.0f);
    EXPECT_EQ(y[1], -6.0f);
}

}  // namespace
}  // namespace lum::mlmodel
