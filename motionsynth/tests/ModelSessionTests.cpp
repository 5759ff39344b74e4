// ModelSession over the synthetic packs the build wrote beside the library
// (found through FERNHOLLOW_COREML_MODELS_DIR and the executable's folder).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/ModelSession.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum {
namespace {

using testing::catalogueInputs;
using testing::onWorker;
using testing::randomTensor;

std::unique_ptr<ModelSession> open(int32_t id, InferenceOptions options = {}) {
    return onWorker([&] { return std::make_unique<ModelSession>(id, options); });
}

std::string thrownText(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

struct ModelCase {
    int32_t id;
    std::vector<std::pair<const char*, std::vector<int64_t>>> outputs;
};

// Every model of the catalogue opens from its pack, warms up, and gives every
// output in the shape the pipeline expects, with finite values.
TEST(ModelSession, EveryCatalogueModelRunsFromItsPack) {
    const std::vector<ModelCase> cases = {
        {201, {{"mel_spec", {1, 80, 72}}}},
        {202, {{"decoded_body", {1, 12, 558}}}},
        {203, {{"history_embed", {1, 4, 8, 256}}}},
        {204, {{"velocity", {1, 9, 32}}}},
        {205, {{"velocity", {1, 12, 52}}}},
        {207, {{"q_acoustic", {1, 18, 256}}, {"q_hubert", {1, 18, 256}}, {"q_beats", {1, 18, 256}}}},
        {208, {{"prefix_tokens", {1, 8, 256}}}},
        {209, {{"latents", {1, 18, 32}}}},
        {210, {{"latents", {1, 45, 32}}}},
        {211, {{"z", {1, 9, 32}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto session = open(c.id);
        EXPECT_TRUE(session->warmup());
        auto in = catalogueInputs(c.id, 7);
        for (const auto& [name, shape] : c.outputs) {
            const char* names[] = {name};
            const TensorF out = session->run(in.inputs, {}, names);
            EXPECT_EQ(out.shape, shape) << name;
            int64_t count = 1;
            for (int64_t d : shape) count *= d;
            ASSERT_EQ(out.data.size(), static_cast<std::size_t>(count));
            for (float v : out.data) ASSERT_TRUE(std::isfinite(v)) << name;
        }
    }
}

TEST(ModelSession, AudioEncoderTokensAreCodebookIndices) {
    auto session = open(207);
    auto in = catalogueInputs(207, 3);
    const char* names[] = {"idx_hubert", "idx_beats"};
    const auto tokens = session->run_multi_i64(in.inputs, {}, names);
    ASSERT_EQ(tokens.size(), 2u);
    for (const auto& t : tokens) {
        EXPECT_EQ(t.shape, (std::vector<int64_t>{1, 18}));
        for (int64_t v : t.data) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 1024);
        }
    }
    // A quantized vector is the codebook row its index names: equal indices give equal rows.
    const char* q[] = {"q_hubert"};
    const auto rows = session->run_multi(in.inputs, {}, q);
    ASSERT_EQ(rows[0].data.size(), 18u * 256u);
    for (int a = 0; a < 18; ++a)
        for (int b = 0; b < 18; ++b)
            if (tokens[0].data[a] == tokens[0].data[b])
                EXPECT_TRUE(std::equal(rows[0].data.begin() + a * 256, rows[0].data.begin() + (a + 1) * 256,
                                       rows[0].data.begin() + b * 256));
}

TEST(ModelSession, OpeningRefusals) {
    EXPECT_EQ(thrownText([] { ModelSession session(204, {}); }),
              "CoreML bridge init failed: coreml asset: models must be loaded on a background thread");
    EXPECT_EQ(thrownText([] { open(206); }), "CoreML bridge init failed: coreml bridge: unsupported model_res_id");
    EXPECT_EQ(thrownText([] { open(212); }), "CoreML bridge init failed: coreml bridge: unsupported model_res_id");
}

TEST(ModelSession, RunSelectsTheDefaultOrTheFirstNamedOutput) {
    auto session = open(207);
    auto in = catalogueInputs(207, 5);
    const TensorF byDefault = session->run(in.inputs, {}, {});
    const char* acoustic[] = {"q_acoustic"};
    const char* two[] = {"q_beats", "q_acoustic"};
    const char* beats[] = {"q_beats"};
    EXPECT_EQ(byDefault.data, session->run(in.inputs, {}, acoustic).data);
    EXPECT_EQ(session->run(in.inputs, {}, two).data, session->run(in.inputs, {}, beats).data);
    EXPECT_EQ(thrownText([&] { session->run_multi(in.inputs, {}, {}); }),
              "coreml bridge: run_multi needs at least 1 output name");
    const char* mel[] = {"mel_spec"};
    EXPECT_EQ(thrownText([&] { session->run(in.inputs, {}, mel); }), "coreml audio_enc: unknown output 'mel_spec'");

    auto encoder = open(211);
    auto body = catalogueInputs(211, 6);
    const char* z[] = {"z"};
    const char* decoded[] = {"decoded_body"};
    EXPECT_EQ(encoder->run(body.inputs, {}, z).data, encoder->run(body.inputs, {}, {}).data);
    EXPECT_EQ(thrownText([&] { encoder->run(body.inputs, {}, decoded); }),
              "coreml body_enc: unknown output 'decoded_body'");
}

TEST(ModelSession, BoundOutput) {
    auto session = open(204);
    EXPECT_EQ(thrownText([&] {
                  const InputF bad[] = {{"", nullptr}};
                  session->run_bound(bad, {});
              }),
              "CoreML run_bound called before init_bound_output");
    EXPECT_EQ(thrownText([&] { session->init_bound_output("x", {-2, 4}); }), "CoreML init_bound_output: invalid shape");
    EXPECT_EQ(thrownText([&] { session->init_bound_output("x", {1 << 20, 1 << 20}); }),
              "CoreML init_bound_output: invalid shape");
    session->init_bound_output("x", {2});
    session->init_bound_output("velocity", {1, 9, 32});
    EXPECT_EQ(thrownText([&] { session->get_bound_output(1); }), "CoreML get_bound_output: output index out of range");
    EXPECT_EQ(thrownText([&] { session->get_bound_output_shape(1); }),
              "CoreML get_bound_output_shape: output index out of range");
    const float* zeros = session->get_bound_output(0);
    for (int k = 0; k < 288; ++k) ASSERT_EQ(zeros[k], 0.0f);

    // Declared too small: the first run grows it to what the model returns.
    session->init_bound_output("velocity", {1});
    auto in = catalogueInputs(204, 11);
    session->run_bound(in.inputs, {});
    EXPECT_EQ(session->get_bound_output_shape(0), (std::vector<int64_t>{1, 9, 32}));
    const TensorF direct = session->run(in.inputs, {}, {});
    EXPECT_TRUE(std::equal(direct.data.begin(), direct.data.end(), session->get_bound_output(0)));
}

TEST(ModelSession, InputRecordsAreChecked) {
    auto session = open(211);
    const TensorF t = randomTensor({1, 9, 32}, 1);
    const InputF empty[] = {{"", &t}};
    const InputF null[] = {{"body_feats", nullptr}};
    const TensorI i;
    const InputI emptyInt[] = {{nullptr, &i}};
    const InputI nullInt[] = {{"k", nullptr}};
    EXPECT_EQ(thrownText([&] { session->run(empty, {}, {}); }), "CoreML: float input name is empty");
    EXPECT_EQ(thrownText([&] { session->run(null, {}, {}); }), "CoreML: float input tensor is null: body_feats");
    EXPECT_EQ(thrownText([&] { session->run({}, emptyInt, {}); }), "CoreML: int input name is empty");
    EXPECT_EQ(thrownText([&] { session->run({}, nullInt, {}); }), "CoreML: int input tensor is null: k");
    // A missing input and a wrongly shaped one are the model's errors, not crashes.
    EXPECT_EQ(thrownText([&] { session->run({}, {}, {}); }), "coreml: missing float input 'body_feats'");
    auto in = catalogueInputs(211, 2);
    in.tensors[0].shape = {1, 558, 12};
    EXPECT_EQ(thrownText([&] { session->run(in.inputs, {}, {}); }),
              "coreml body_enc: input 'body_feats' has shape [1, 558, 12] but the model declares [1, 12, 558]");
    // Integer tensors change nothing.
    auto good = catalogueInputs(211, 2);
    const TensorI ints{{1, 2, 3}, {3}};
    const InputI someInts[] = {{"prefix_tokens", &ints}};
    EXPECT_EQ(session->run(good.inputs, someInts, {}).data, session->run(good.inputs, {}, {}).data);
}

TEST(ModelSession, PersistentInputsWinUntilCleared) {
    auto session = open(204);
    auto in = catalogueInputs(204, 21);
    const TensorF stored = randomTensor({1, 18, 256}, 99);
    const TensorF before = session->run(in.inputs, {}, {});
    session->set_persistent_input(nullptr, stored);
    session->set_persistent_input("", stored);
    EXPECT_EQ(thrownText([&] { session->set_persistent_input("q_hubert", TensorF{}); }),
              "coreml bridge: set_persistent_fp32_input invalid args");
    session->set_persistent_input("q_hubert", stored);
    const TensorF withStored = session->run(in.inputs, {}, {});
    auto replaced = in;
    replaced.tensors[3] = stored;  // q_hubert passed as the stored value
    replaced.inputs[3].tensor = &replaced.tensors[3];
    for (std::size_t k = 0; k < replaced.inputs.size(); ++k) replaced.inputs[k].tensor = &replaced.tensors[k];
    EXPECT_EQ(withStored.data, session->run(replaced.inputs, {}, {}).data);
    EXPECT_NE(withStored.data, before.data);
    session->clear_persistent_inputs();
    EXPECT_EQ(session->run(in.inputs, {}, {}).data, before.data);
}

TEST(ModelSession, DescribesItself) {
    for (auto kind : {AccelerationKind::Auto, AccelerationKind::Gpu, AccelerationKind::Npu}) {
        auto session = open(203, InferenceOptions{{kind, "x"}, {}, true});
        EXPECT_EQ(session->acceleration_used(), AccelerationKind::Cpu);
        EXPECT_EQ(session->provider_name(), "CoreMLExecutionProvider");
        EXPECT_TRUE(session->has_input("body_pose_vec"));
        EXPECT_FALSE(session->has_input("x_t"));
        EXPECT_FALSE(session->has_input(""));
        EXPECT_FALSE(session->has_input(nullptr));
    }
    EXPECT_EQ(ModelSession::available_providers_string(), "CoreMLExecutionProvider");
}

TEST(ModelSession, MovesKeepTheModel) {
    auto session = open(208);
    ModelSession moved(std::move(*session));
    auto in = catalogueInputs(208, 4);
    EXPECT_EQ(moved.run(in.inputs, {}, {}).shape, (std::vector<int64_t>{1, 8, 256}));
    auto other = open(203);
    *other = std::move(moved);
    EXPECT_EQ(other->run(in.inputs, {}, {}).shape, (std::vector<int64_t>{1, 8, 256}));
}

}  // namespace
}  // namespace lum
