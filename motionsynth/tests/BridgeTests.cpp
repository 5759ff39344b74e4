/*
 * Drives Core ML models through the bridge's C functions and checks both what they return and what
 * they leave inside the model. A test opens a model with openFrom, builds matching tensors with
 * Records or by hand, passes them to a run or sets them as persistent inputs, then reads the
 * results through the returned pointers or the model's own vectors. Error texts are compared word
 * for word, so a changed message fails here. The test that opens a model also destroys it, and
 * results needed beyond the next run are copied first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "motionsynth/mlmodel/MultiArray.h"
#include "motionsynth/runtime/CoreMLBridge.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::coreml {
namespace {

// Creation goes through a worker thread because the bridge refuses to load elsewhere, as
// CreateRefusals shows. A failure is only recorded by EXPECT_TRUE and null is returned, so callers
// assert on the pointer before using it. The caller destroys the model.
LumCoreMLBridgeModel* openFrom(int32_t id, const std::string& directory) {
    LumCoreMLBridgeModel* model = nullptr;
    std::string error;
    EXPECT_TRUE(testing::onWorker([&] { return createBridgeModel(id, {directory}, &model, error); })) << error;
    return model;
}

// Ties the catalogue tensors for one model id to the C records that describe them. The records
// borrow raw pointers to names, values and shapes reached through inputs, so a Records object has
// to stay alive, with its tensors unchanged in size, during each run that uses it. The seed
// selects the values: two seeds give two different inputs of the same model.
struct Records {
    testing::CatalogueInputs inputs;
    std::vector<LumCoreMLBridgeTensorF> floats;
    explicit Records(int32_t id, unsigned seed = 1) : inputs(testing::catalogueInputs(id, seed)) {
        for (const auto& in : inputs.inputs)
            floats.push_back({in.name, in.tensor->data.data(), in.tensor->shape.data(), in.tensor->shape.size()});
    }
};

TEST(Bridge, CatalogueOperations) {
    // 200 and 212 lie just outside the range of ids, and 206 is a gap inside it.
    for (int id : {200, 206, 212}) EXPECT_EQ(get_model_ops(id), nullptr) << id;
    for (int id = 201; id <= 211; ++id) {
        if (id == 206) continue;
        const ModelOps* ops = get_model_ops(id);
        ASSERT_NE(ops, nullptr);
        // Only 207 brings its own multi-output run. RunAndSlots covers the other path, where the
        // bridge predicts once per requested name.
        EXPECT_EQ(ops->run_multi != nullptr, id == 207) << id;
        // A three-character stem plus ".bundle" makes 3 + 7 = 10, as in "ib2.bundle", which
        // WarmupFailureIsReported writes by hand.
        EXPECT_EQ(packFileName(id).size(), 10u);
    }
    EXPECT_STREQ(modelName(209), "inbetween_c2");
    EXPECT_EQ(modelName(206), nullptr);
}

TEST(Bridge, CreateRefusals) {
    char error[64];
    // The id is valid and this is not a worker thread, yet the message names the pointer: the
    // out_model check comes before the thread check.
    EXPECT_FALSE(lum_coreml_bridge_create_from_resource(204, nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: out_model is null");
    // A non-null marker that is never dereferenced. It shows that a refusal overwrites the
    // caller's pointer with null instead of leaving the old value there.
    auto* model = reinterpret_cast<LumCoreMLBridgeModel*>(0x1);
    EXPECT_FALSE(lum_coreml_bridge_create_from_resource(206, &model, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: unsupported model_res_id");
    EXPECT_EQ(model, nullptr);
    // With a supported id the call gets past the argument checks and reaches the loader, which
    // refuses because the test body calls it directly and not through onWorker.
    EXPECT_FALSE(lum_coreml_bridge_create_from_resource(204, &model, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml asset: models must be loaded on a background thread");
    // Error buffers: capacity 1 holds the empty text; a null buffer gets nothing.
    char tiny[1] = {'x'};
    EXPECT_FALSE(lum_coreml_bridge_create_from_resource(206, &model, tiny, 1));
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_FALSE(lum_coreml_bridge_create_from_resource(206, &model, nullptr, 0));
    // A null model is accepted throughout: destroy and clear simply return, the query answers
    // false, and warmup fails with a text.
    lum_coreml_bridge_destroy(nullptr);
    lum_coreml_bridge_clear_persistent_inputs(nullptr);
    EXPECT_FALSE(lum_coreml_bridge_has_input(nullptr, "x"));
    EXPECT_FALSE(lum_coreml_bridge_warmup(nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: model is null");
}

TEST(Bridge, RunAndSlots) {
    auto* model = openFrom(204, MOTIONSYNTH_BUNDLE_DIR);
    ASSERT_TRUE(model);
    Records r(204);
    char error[512];
    const float* data = nullptr;
    size_t count = 0;
    const int64_t* shape = nullptr;
    size_t rank = 0;
    // Only the rank pointer is missing. One null among the four output pointers is enough to
    // refuse the call, and this happens before any prediction.
    EXPECT_FALSE(lum_coreml_bridge_run(model, r.floats.data(), r.floats.size(), nullptr, 0, nullptr, &data, &count,
                                       &shape, nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: output pointers are null");
    EXPECT_TRUE(model->outputSlots.empty());  // nothing ran
    ASSERT_TRUE(lum_coreml_bridge_run(model, r.floats.data(), r.floats.size(), nullptr, 0, nullptr, &data, &count,
                                      &shape, &rank, error, sizeof(error)));
    // The buffer still held the previous refusal, so a successful run has to reset it to the empty
    // text.
    EXPECT_STREQ(error, "");
    // The count is the product of the shape: 1 * 9 * 32 = 288.
    EXPECT_EQ(count, 288u);
    EXPECT_EQ(std::vector<int64_t>(shape, shape + rank), (std::vector<int64_t>{1, 9, 32}));
    // The single run left one slot, so index 0 can be read and index 1 is out of range.
    EXPECT_FALSE(lum_coreml_bridge_get_output(model, 1, &data, &count, &shape, &rank));
    EXPECT_TRUE(lum_coreml_bridge_get_output(model, 0, &data, &count, &shape, &rank));

    // Two names on a model without run_multi: two predictions, one slot each.
    const char* names[] = {"velocity", nullptr};
    ASSERT_TRUE(lum_coreml_bridge_run_multi(model, r.floats.data(), r.floats.size(), nullptr, 0, names, 2, error,
                                            sizeof(error)));
    EXPECT_EQ(model->outputSlots.size(), 2u);
    // The null name falls back to the model's default output, which here is "velocity", so both
    // predictions give equal values.
    EXPECT_EQ(model->outputSlots[0].floatValues, model->outputSlots[1].floatValues);
    const char* bad[] = {"velocity", "nope"};
    EXPECT_FALSE(lum_coreml_bridge_run_multi(model, r.floats.data(), r.floats.size(), nullptr, 0, bad, 2, error,
                                             sizeof(error)));
    EXPECT_STREQ(error, "coreml body_denoiser: unknown output 'nope'");
    EXPECT_EQ(model->outputSlots.size(), 2u);  // as the failed run left them
    // The names array is valid; the count of 0 alone causes the refusal.
    EXPECT_FALSE(lum_coreml_bridge_run_multi(model, r.floats.data(), r.floats.size(), nullptr, 0, names, 0, error,
                                             sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: run_multi needs at least 1 output name");
    lum_coreml_bridge_destroy(model);
}

// Runs keep their input views and output arrays for the next run: each run
// still reads its own tensors, the views point at nothing between runs, and
// an output array the caller still holds is never refilled.
TEST(Bridge, KeptViewsAndOutputsServeEachRunItsOwnValues) {
    auto* model = openFrom(204, MOTIONSYNTH_BUNDLE_DIR);
    ASSERT_TRUE(model);
    const Records first(204, 1), second(204, 2);
    char error[512];
    // Returns a copy of the output, because the data pointer refers to an array that a later run
    // may fill again.
    const auto run = [&](const Records& r) {
        const float* data = nullptr;
        size_t count = 0;
        const int64_t* shape = nullptr;
        size_t rank = 0;
        EXPECT_TRUE(lum_coreml_bridge_run(model, r.floats.data(), r.floats.size(), nullptr, 0, nullptr, &data, &count,
                                          &shape, &rank, error, sizeof(error)))
            << error;
        return std::vector<float>(data, data + count);
    };
    const std::vector<float> one = run(first);
    ASSERT_FALSE(model->inputViews.empty());
    for (const auto& view : model->inputViews) EXPECT_EQ(view.value->dataPointer(), nullptr) << view.name;
    // Holding this reference marks the first run's array as in use. The second run then has to
    // take another one, and the memcmp below finds the first values unchanged.
    const auto held = model->runOutputs.at(0).second;
    const std::vector<float> two = run(second);
    EXPECT_NE(one, two);
    EXPECT_NE(model->runOutputs.at(0).second, held);
    EXPECT_EQ(std::memcmp(held->dataPointer(), one.data(), one.size() * sizeof(float)), 0);
    // Going back to each input must reproduce its earlier output exactly; a view still bound to
    // the other tensor would break the equality.
    EXPECT_EQ(run(first), one);
    EXPECT_EQ(run(second), two);
    lum_coreml_bridge_destroy(model);
}

TEST(Bridge, AudioEncoderMultiRunStopsAtTheFirstUnknownName) {
    auto* model = openFrom(207, MOTIONSYNTH_BUNDLE_DIR);
    ASSERT_TRUE(model);
    Records r(207);
    char error[512];
    const char* names[] = {"idx_acoustic", "mel_spec"};
    // The names are handled in order. Both slots exist after the failure, and slot 0 already holds
    // the 18 integers of "idx_acoustic", because only the second name is unknown.
    EXPECT_FALSE(lum_coreml_bridge_run_multi(model, r.floats.data(), r.floats.size(), nullptr, 0, names, 2, error,
                                             sizeof(error)));
    EXPECT_STREQ(error, "coreml audio_enc: unknown output 'mel_spec'");
    ASSERT_EQ(model->outputSlots.size(), 2u);
    EXPECT_EQ(model->outputSlots[0].intValues.size(), 18u);
    const int64_t* ints = nullptr;
    const int64_t* shape = nullptr;
    size_t count = 0;
    size_t rank = 0;
    // The finished slot stays readable after the failed call, through the integer getter since its
    // values are int64.
    EXPECT_TRUE(lum_coreml_bridge_get_output_i64(model, 0, &ints, &count, &shape, &rank));
    EXPECT_EQ(count, 18u);
    lum_coreml_bridge_destroy(model);
}

TEST(Bridge, PersistentInputs) {
    auto* model = openFrom(205, MOTIONSYNTH_BUNDLE_DIR);
    ASSERT_TRUE(model);
    char error[512];
    const float a[] = {1, 2};
    const float b[] = {3, 4};
    const int64_t shape[] = {2};
    EXPECT_FALSE(lum_coreml_bridge_set_persistent_fp32_input(model, "", a, shape, 1, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml bridge: set_persistent_fp32_input invalid args");
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_hubert", a, shape, 1, error, sizeof(error)));
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "t", a, shape, 0, error, sizeof(error)));
    // Setting a name again drops the old entry and appends the new one. The order therefore goes
    // from q_hubert, t to t, q_hubert, and the first value becomes 3 from b.
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_hubert", b, shape, 1, error, sizeof(error)));
    ASSERT_EQ(model->persistentInputs.size(), 2u);
    EXPECT_EQ(model->persistentInputs[0].name, "t");
    EXPECT_EQ(model->persistentInputs[0].value->count(), 1);  // no dimensions: one value
    EXPECT_EQ(model->persistentInputs[1].name, "q_hubert");
    EXPECT_EQ(static_cast<const float*>(model->persistentInputs[1].value->dataPointer())[0], 3.0f);
    // The two negative dimensions multiply to 2, a plausible element count, yet the shape is still
    // refused.
    const int64_t mismatch[] = {-1, -2};
    EXPECT_FALSE(lum_coreml_bridge_set_persistent_fp32_input(model, "x", a, mismatch, 2, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml: alloc_iosurface_fp16_from_float32 shape/cnt mismatch");  // undeclared: half
    // Set again once cleared: the cleared array of that name and shape takes
    // the new values, unless something still holds it.
    auto held = model->persistentInputs[1].value;
    lum_coreml_bridge_clear_persistent_inputs(model);
    EXPECT_TRUE(model->persistentInputs.empty());
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_hubert", a, shape, 1, error, sizeof(error)));
    // While held is alive its array may not be refilled: the new entry gets another array and the
    // old one still starts with 3.
    EXPECT_NE(model->persistentInputs.back().value, held);
    EXPECT_EQ(static_cast<const float*>(held->dataPointer())[0], 3.0f);
    const auto* refilled = model->persistentInputs.back().value.get();
    // After this reset and the clear, the test keeps no owning reference, so the next set with
    // shape [2] writes b into the same array. The raw pointer compares the addresses without
    // counting as a holder.
    held.reset();
    lum_coreml_bridge_clear_persistent_inputs(model);
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_hubert", b, shape, 1, error, sizeof(error)));
    EXPECT_EQ(model->persistentInputs.back().value.get(), refilled);
    EXPECT_EQ(static_cast<const float*>(refilled->dataPointer())[0], 3.0f);
    const int64_t longer[] = {3};
    const float c[] = {7, 8, 9};
    lum_coreml_bridge_clear_persistent_inputs(model);
    // The kept array has shape [2] and cannot serve [3], so the entry has to end up with room for
    // three values.
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(model, "q_hubert", c, longer, 1, error, sizeof(error)));
    EXPECT_EQ(model->persistentInputs.back().value->count(), 3);
    lum_coreml_bridge_clear_persistent_inputs(model);
    lum_coreml_bridge_destroy(model);
}

// Half-precision declarations: persistent inputs become pixel-buffer arrays
// and every run packs the caller's values into half precision.
TEST(Bridge, HalfPrecisionDeclaredInputs) {
    testing::TempDir dir;
    packgen::PackOptions options;
    options.fp16Inputs = true;
    packgen::writePacks(dir.path(), {204}, options);
    auto* half = openFrom(204, dir.path());
    auto* full = openFrom(204, MOTIONSYNTH_BUNDLE_DIR);
    ASSERT_TRUE(half && full);
    Records r(204);
    char error[512];
    const auto& prefix = r.inputs.tensors[2];
    ASSERT_TRUE(lum_coreml_bridge_set_persistent_fp32_input(half, "prefix_tokens", prefix.data.data(),
                                                            prefix.shape.data(), 3, error, sizeof(error)));
    EXPECT_TRUE(half->persistentInputs[0].value->pixelBuffer());
    const float* data = nullptr;
    size_t count = 0;
    const int64_t* shape = nullptr;
    size_t rank = 0;
    ASSERT_TRUE(lum_coreml_bridge_run(half, r.floats.data(), r.floats.size(), nullptr, 0, nullptr, &data, &count, &shape,
                                      &rank, error, sizeof(error)))
        << error;
    // Copied at once, because the next run overwrites data and count with the full-precision
    // results that these values are compared to.
    const std::vector<float> fromHalf(data, data + count);
    ASSERT_TRUE(lum_coreml_bridge_run(full, r.floats.data(), r.floats.size(), nullptr, 0, nullptr, &data, &count, &shape,
                                      &rank, error, sizeof(error)));
    ASSERT_EQ(fromHalf.size(), count);
    // Rounding the inputs to half precision shifts the results a little, so they are compared
    // within 0.05 and not for equality.
    for (size_t k = 0; k < count; ++k) EXPECT_NEAR(fromHalf[k], data[k], 0.05f);
    EXPECT_TRUE(lum_coreml_bridge_warmup(half, error, sizeof(error))) << error;
    lum_coreml_bridge_destroy(half);
    lum_coreml_bridge_destroy(full);
}

TEST(Bridge, WarmupFailureIsReported) {
    // The long in-between model under the short one's name: its inputs exist
    // but the warm-up shapes do not fit.
    testing::TempDir dir;
    testing::writeFile(dir.file("ib2.bundle"), packgen::encodedPack(210, {true, true, packgen::Fault::None}));
    // Opening succeeds because only the shapes differ. The mismatch appears when the warm-up for
    // 209 feeds 18 frames to a model that declares 45.
    auto* model = openFrom(209, dir.path());
    ASSERT_TRUE(model);
    char error[512];
    EXPECT_FALSE(lum_coreml_bridge_warmup(model, error, sizeof(error)));
    EXPECT_STREQ(error, "coreml inbetween_c2 warmup: input 'x' has shape [1, 18, 32] but the model declares [1, 45, 32]");
    lum_coreml_bridge_destroy(model);
    // A pack of another model entirely lacks the features: no wrapper.
    testing::writeFile(dir.file("bem.bundle"), packgen::encodedPack(201, {false, false, packgen::Fault::None}));
    LumCoreMLBridgeModel* none = nullptr;
    std::string text;
    EXPECT_FALSE(testing::onWorker([&] { return createBridgeModel(203, {dir.path()}, &none, text); }));
    EXPECT_EQ(text, "coreml asset: wrapper creation failed");
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace lum::coreml
