/*
 * Checks the conversions between plain buffers or bridge tensor records and MultiArray objects, in
 * both directions. Input records are found by name and packed or wrapped, outputs are copied back
 * into flat vectors through the array's strides or pixel buffer pitch, and the same values are
 * compared on both ends. Refusals are compared by their exact text, so rewording an error breaks a
 * test here. The tests share no state; the last one opens a model, stores a persistent input in it
 * and must destroy it at its end.
 */
#include <gtest/gtest.h>

#include <limits>

#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/runtime/CoreMLBridge.h"
#include "motionsynth/runtime/MultiArrayConversions.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::coreml::ma {
namespace {

using mlmodel::MultiArray;

TEST(MultiArrayConversions, CountsAndStrides) {
    struct Case {
        std::vector<int64_t> shape;
        int64_t count;
        std::vector<int64_t> strides;
    };
    // Strides are in elements and built from the last dimension: {1, 9, 32} gives 1, then 32, then
    // 9 * 32 = 288. A dimension below 1 counts as 1 in the strides but makes the count 0, and a
    // count too large for int64_t stays at the maximum instead of wrapping. No dimensions means a
    // scalar, so its count is 1.
    const Case cases[] = {
        {{1, 9, 32}, 288, {288, 32, 1}},
        {{2, 0, 3}, 0, {3, 3, 1}},
        {{}, 1, {}},
        {{4, -1}, 0, {1, 1}},
        {{std::numeric_limits<int64_t>::max(), 4}, std::numeric_limits<int64_t>::max(), {4, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(element_count(c.shape.data(), c.shape.size()), c.count);
        EXPECT_EQ(packed_strides_ns(c.shape.data(), c.shape.size()), c.strides);
    }
}

TEST(MultiArrayConversions, InputPackers) {
    const int64_t shape[] = {2};
    const float values[] = {1.5f, 65520.0f};
    // 4294967297 is 2^32 + 1, a value that does not fit the int32_t it is narrowed to below.
    const int64_t big[] = {4294967297LL, -5};
    const LumCoreMLBridgeTensorF floats[] = {{nullptr, values, shape, 1}, {"x", values, shape, 1}, {"n", nullptr, shape, 1}};
    const LumCoreMLBridgeTensorI64 ints[] = {{"i", big, shape, 1}};
    std::string error;
    EXPECT_EQ(find_float(floats, 3, "x"), &floats[1]);  // the nameless record is skipped
    // The count passed is 1, so the search ends at the nameless record and does not reach "x" at
    // index 1.
    EXPECT_FALSE(wrap_float32_input(floats, 1, "x", error));
    EXPECT_EQ(error, "coreml: missing float input 'x'");
    // A record that is present but has no data gets its own message, distinct from a missing one.
    EXPECT_FALSE(pack_float16_input_from_float32(floats, 3, "n", error));
    EXPECT_EQ(error, "coreml: float input 'n' has null data");
    EXPECT_FALSE(make_int32_input_from_int64(ints, 1, "x", error));
    EXPECT_EQ(error, "coreml: missing int input 'x'");

    // The wrapped array points into the caller's buffer, so that buffer has to outlive it.
    auto wrapped = wrap_float32_input(floats, 3, "x", error);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->dataPointer(), values);  // a view, not a copy
    auto half = pack_float16_input_from_float32(floats, 3, "x", error);
    ASSERT_TRUE(half);
    // The largest finite half is 65504 and the next step would be 65536. 65520 lies exactly
    // between them and rounds to even, which is infinity, 0x7c00.
    EXPECT_EQ(static_cast<const uint16_t*>(half->dataPointer())[1], 0x7c00);
    auto narrowed = make_int32_input_from_int64(ints, 1, "i", error);
    ASSERT_TRUE(narrowed);
    // Narrowing keeps the low 32 bits: 2^32 + 1 becomes 1, while -5 fits and stays as it is.
    EXPECT_EQ(static_cast<const int32_t*>(narrowed->dataPointer())[0], 1);
    EXPECT_EQ(static_cast<const int32_t*>(narrowed->dataPointer())[1], -5);
    // A negative dimension never reaches an allocation.
    const int64_t negative[] = {-2};
    const LumCoreMLBridgeTensorF bad[] = {{"x", values, negative, 1}};
    EXPECT_FALSE(pack_float16_input_from_float32(bad, 1, "x", error));
    EXPECT_EQ(error, "coreml: pack fp16 input 'x': invalid shape");
}

// The vector comes by reference so that the pointer handed on still refers to the caller's storage
// after the return. The error text is dropped, so a failed creation would show up as a null array
// in the test.
std::shared_ptr<MultiArray> viewOf(std::vector<float>& values, std::vector<int64_t> shape, std::vector<int64_t> strides) {
    std::string error;
    return MultiArray::create(values.data(), std::move(shape), ArrayDataType::Float32, std::move(strides), nullptr, error);
}

TEST(MultiArrayConversions, OutputExtraction) {
    std::vector<float> d = {10, 11, 12, 13};
    std::vector<float> values;
    std::vector<int64_t> shape;
    std::string error;
    // With strides {1, 2} element (r, c) sits at r + 2c, so row 0 reads d[0] and d[2], row 1 d[1]
    // and d[3]. The result is in row-major order whatever the source strides are.
    ASSERT_TRUE(extract_output(viewOf(d, {2, 2}, {1, 2}), values, shape, error));
    EXPECT_EQ(values, (std::vector<float>{10, 12, 11, 13}));
    ASSERT_TRUE(extract_output(viewOf(d, {2, 2}, {2, 1}), values, shape, error));
    EXPECT_EQ(values, d);
    EXPECT_EQ(shape, (std::vector<int64_t>{2, 2}));
    // A zero dimension is an error here, although element_count accepts it and gives 0.
    EXPECT_FALSE(extract_output(viewOf(d, {2, 0}, {1, 1}), values, shape, error));
    EXPECT_EQ(error, "coreml: non-positive output dim");

    // The two extractors split the element types between them: the float one refuses Int32, and
    // the integer one below refuses Float32.
    int32_t raw[] = {-3, 7};
    auto ints = MultiArray::create(raw, {2}, ArrayDataType::Int32, {1}, nullptr, error);
    EXPECT_FALSE(extract_output(ints, values, shape, error));
    EXPECT_EQ(error, "coreml: extract_output expects FLOAT32 or FLOAT16 outputs");
    std::vector<int64_t> wide;
    ASSERT_TRUE(extract_output_int64(ints, wide, shape, error));
    EXPECT_EQ(wide, (std::vector<int64_t>{-3, 7}));
    EXPECT_FALSE(extract_output_int64(viewOf(d, {4}, {1}), wide, shape, error));
    EXPECT_EQ(error, "coreml: extract_output_int64 expects INT32 or INT64 outputs");
}

TEST(MultiArrayConversions, PixelBufferArrays) {
    std::vector<float> values(208);
    // The values run from -100 to 107. Half precision holds whole numbers of this size exactly, so
    // the round trip can be compared with EXPECT_EQ.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) - 100.0f;
    std::string error;
    // The last dimension becomes the buffer's width and the leading ones its height: 1 * 4 rows of
    // 52 values. A reader has to skip the 24 padding bytes after each row's 104.
    auto array = alloc_iosurface_fp16_from_float32({1, 4, 52}, values.data(), values.size(), error);
    ASSERT_TRUE(array) << error;
    ASSERT_TRUE(array->pixelBuffer());
    EXPECT_EQ(array->pixelBuffer()->width(), 52u);
    EXPECT_EQ(array->pixelBuffer()->height(), 4u);
    EXPECT_EQ(array->pixelBuffer()->bytesPerRow(), 128u);  // 104 bytes padded to the pitch
    std::vector<float> back;
    std::vector<int64_t> shape;
    ASSERT_TRUE(extract_output_fp16_iosurface(array, back, shape, error));
    EXPECT_EQ(back, values);
    ASSERT_TRUE(extract_output(array, back, shape, error));  // the generic path honours the pitch too
    EXPECT_EQ(back, values);
    EXPECT_FALSE(alloc_iosurface_fp16_from_float32({2, 3}, values.data(), 5, error));
    EXPECT_EQ(error, "coreml: alloc_iosurface_fp16_from_float32 shape/cnt mismatch");
    // The product (-1) * (-5) equals the count 5, so comparing products alone would accept this
    // shape; the signs have to be checked too.
    EXPECT_FALSE(alloc_iosurface_fp16_from_float32({-1, -5}, values.data(), 5, error));
    EXPECT_EQ(error, "coreml: alloc_iosurface_fp16_from_float32 shape/cnt mismatch");
    auto zero = alloc_iosurface_fp16_zero({3, 5}, error);
    ASSERT_TRUE(zero);
    ASSERT_TRUE(extract_output_fp16_iosurface(zero, back, shape, error));
    EXPECT_EQ(back, std::vector<float>(15, 0.0f));
    // A Float32 array is refused for its element type, before any value is read as a half.
    auto plain = alloc_float32_from_float32({2}, values.data(), 2, error);
    EXPECT_FALSE(extract_output_fp16_iosurface(plain, back, shape, error));
    EXPECT_EQ(error, "coreml: extract_output_fp16_iosurface expects FLOAT16");
}

TEST(MultiArrayConversions, Allocation) {
    std::string error;
    auto ints = alloc_zero({2, 3}, ArrayDataType::Int32, error);
    ASSERT_TRUE(ints);
    EXPECT_EQ(mlmodel::elementSize(ints->dataType()), 4u);
    // Zero-filling covers Int32 but not Int64, even though the integer extractor can read both.
    EXPECT_FALSE(alloc_zero({2}, ArrayDataType::Int64, error));
    EXPECT_EQ(error, "coreml: unsupported dtype for zero-fill");
    EXPECT_FALSE(alloc_zero({-4, 2}, ArrayDataType::Float32, error));
    EXPECT_EQ(error, "coreml warmup: alloc MLMultiArray failed: invalid shape");
    // 2^40 elements fit in int64_t, so this is refused for sheer size and not for overflow, with
    // the same text as a negative dimension.
    EXPECT_FALSE(alloc_zero({1 << 20, 1 << 20}, ArrayDataType::Float32, error));
    EXPECT_EQ(error, "coreml warmup: alloc MLMultiArray failed: invalid shape");
    const float v[] = {1, 2, 3};
    // The shape asks for 2 * 2 = 4 values and 3 are given; accepting it would read past the end of
    // v.
    EXPECT_FALSE(alloc_float32_from_float32({2, 2}, v, 3, error));
    EXPECT_EQ(error, "coreml: alloc_float32_from_float32 shape/cnt mismatch");
    EXPECT_FALSE(alloc_float16_from_float32({4}, v, 3, error));
    EXPECT_EQ(error, "coreml: alloc_float16_from_float32 shape/cnt mismatch");
    auto half = alloc_float16_from_float32({3}, v, 3, error);
    ASSERT_TRUE(half);
    EXPECT_EQ(mlmodel::halfToFloat(static_cast<const uint16_t*>(half->dataPointer())[2]), 3.0f);
}

// Declared element types come from an opened model (the synthetic body embedding).
TEST(MultiArrayConversions, DeclaredTypesAndPersistentValues) {
    LumCoreMLBridgeModel* model = nullptr;
    std::string error;
    ASSERT_TRUE(testing::onWorker([&] { return createBridgeModel(204, {MOTIONSYNTH_BUNDLE_DIR}, &model, error); })) << error;
    std::string text;
    EXPECT_EQ(model_input_dtype(model, "q_beats", text), ArrayDataType::Float32);
    EXPECT_EQ(text, "");
    // An unknown name still returns Float32, so a caller can tell the failure from a real Float32
    // input only by the text.
    EXPECT_EQ(model_input_dtype(model, "nope", text), ArrayDataType::Float32);
    EXPECT_EQ(text, "coreml: input 'nope' not declared on model");
    // The previous call left its message in text; without clearing it the check for an empty
    // string below would fail.
    text.clear();
    // Here an undeclared input is no error: the array falls back to Float16, unlike
    // model_input_dtype, which reports Float32 and a message.
    auto zero = alloc_zero_for_input(model, "nope", {1, 2}, text);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->dataType(), ArrayDataType::Float16);
    EXPECT_EQ(text, "");
    EXPECT_EQ(model_input_dtype(nullptr, "x", text), ArrayDataType::Float32);
    EXPECT_EQ(text, "coreml: model_input_dtype invalid args");

    const float stored[] = {1, 2};
    const int64_t shape[] = {2};
    // The stored values differ from those passed in the record below, and both carry the same
    // name, so the test shows which of the two wins.
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_beats", stored, shape, 1, nullptr, 0));
    const float passed[] = {5, 6};
    const LumCoreMLBridgeTensorF records[] = {{"q_beats", passed, shape, 1}};
    auto value = lookup_or_pack_input(model, records, 1, "q_beats", text);
    ASSERT_TRUE(value);
    // The stored array itself comes back, not a fresh one packed from the record: a persistent
    // input takes precedence over one passed with the call.
    EXPECT_EQ(value, model->persistentInputs.back().value);
    // This name is neither stored nor among the records, so the lookup falls through to the
    // packing error.
    auto other = lookup_or_pack_input(model, records, 1, "q_hubert", text);
    EXPECT_FALSE(other);
    EXPECT_EQ(text, "coreml: missing float input 'q_hubert'");
    lum_coreml_bridge_destroy(model);
}

}  // namespace
}  // namespace lum::coreml::ma
