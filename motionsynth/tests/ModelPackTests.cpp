#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/mlmodel/MultiArray.h"
#include "motionsynth/runtime/ModelPack.h"
#include "motionsynth/runtime/Scrambler.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::coreml {
namespace {

using packgen::packContainer;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string parseError(const std::string& bytes) {
    ModelAssetData data;
    std::string error;
    if (parse_model_asset_data(bytes, data, error)) return "(parsed)";
    EXPECT_TRUE(data.modelFile.empty() && data.blobs.empty());
    return error;
}

TEST(ModelPack, ParserRejections) {
    const std::string spec = "S";
    const std::string weights = "W";
    std::string header = packContainer({{"model.mlmodel", spec}, {"weights/w.bin", weights}});
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"good", header, "(parsed)"},
        {"empty", "", "expected source model pack LUMMDL02"},
        {"old magic", packContainer({{"model.mlmodel", spec}, {"weights/w", weights}}, "LUMMDL01"),
         "expected source model pack LUMMDL02"},
        {"eleven bytes", std::string("LUMMDL02\1\0\0", 11), "missing model pack entries"},
        {"no entries", packContainer({}), "missing model pack entries"},
        {"one entry missing", [&] {
             std::string b = header;
             b[8] = 3;
             return b;
         }(), "truncated entry header"},
        {"trailing byte", header + "x", "trailing model pack data"},
        {"only the model file", packContainer({{"model.mlmodel", spec}}), "missing external weights"},
        {"only weights", packContainer({{"weights/a", weights}}), "missing model.mlmodel"},
        {"two model files", packContainer({{"model.mlmodel", spec}, {"model.mlmodel", spec}}), "duplicate specification"},
        {"duplicate blob", packContainer({{"model.mlmodel", spec}, {"weights/a", weights}, {"weights/a", weights}}),
         "duplicate blob"},
        {"empty entry", packContainer({{"model.mlmodel", ""}}), "empty model entry"},
        {"capitalised weights", packContainer({{"model.mlmodel", spec}, {"Weights/a", weights}}),
         "unexpected source model entry"},
        {"model file with a suffix", packContainer({{"model.mlmodelx", spec}}), "unexpected source model entry"},
        {"path past the end", [&] {
             std::string b = header;
             b[12] = static_cast<char>(0xff);
             return b;
         }(), "truncated entry path"},
        {"data past the end", [&] {
             std::string b = header;
             b[16 + 7] = 0x7f;  // data length near 2^63: compared with what is left, never summed
             return b;
         }(), "truncated entry data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = parseError(c.bytes);
        EXPECT_EQ(error, c.error == "(parsed)" ? c.error : "coreml asset: " + c.error);
    }
    for (const char* path : {"weights/../x", "weights/./x", "weights//x", "weights/x/", "weights/a:b", "weights/a#b",
                             "/weights/x", "weights/a?b", "weights/a%20", "weights\\x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parseError(packContainer({{"model.mlmodel", spec}, {path, weights}})),
                  "coreml asset: invalid relative entry path");
    }
    EXPECT_EQ(parseError(packContainer({{"model.mlmodel", spec}, {std::string("weights/a\0b", 11), weights}})),
              "coreml asset: invalid relative entry path");
}

TEST(ModelPack, ReaderTakesTheFirstNonEmptyPack) {
    testing::TempDir first;
    testing::TempDir second;
    testing::writeFile(first.file("bem.bundle"), "");
    testing::writeFile(second.file("bem.bundle"), "pack");
    std::string bytes;
    EXPECT_TRUE(readEncodedModelPack(203, {"/nonexistent", first.path(), second.path()}, bytes));
    EXPECT_EQ(bytes, "pack");
    EXPECT_FALSE(readEncodedModelPack(206, {second.path()}, bytes));
    EXPECT_FALSE(readEncodedModelPack(204, {first.path(), second.path()}, bytes));
}

std::string loadError(int32_t id, const std::string& directory) {
    KeepAlive keepAlive;
    std::string error;
    auto model = testing::onWorker([&] { return load_model_asset(id, {directory}, keepAlive, error); });
    if (model) return "(loaded)";
    EXPECT_TRUE(keepAlive.empty());
    return error;
}

TEST(ModelPack, FaultyPacksAreRefused) {
    using packgen::Fault;
    struct Case {
        const char* name;
        Fault fault;
        int32_t id;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"unknown operation", Fault::UnknownOperation, 203, "coreml asset: load failed: unsupported operation 'fancy_op'"},
        {"wrong output shape", Fault::WrongOutputShape, 211,
         "coreml asset: load failed: output 'z' is declared [1, 9, 33] but is [1, 9, 32]"},
        {"truncated weights", Fault::TruncatedWeights, 208, "coreml asset: load failed: blob range outside its file"},
        {"old container", Fault::OldMagic, 201, "coreml asset: expected source model pack LUMMDL02"},
        {"good", Fault::None, 203, "(loaded)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        packgen::PackOptions options;
        options.tiny = true;
        options.fault = c.fault;
        packgen::writePacks(dir.path(), {c.id}, options);
        EXPECT_EQ(loadError(c.id, dir.path()), c.error);
    }
}

TEST(ModelPack, LoaderRefusals) {
    testing::TempDir dir;
    EXPECT_EQ(loadError(204, dir.path()), "coreml asset: encoded model not found: body_denoiser");
    EXPECT_EQ(loadError(206, dir.path()), "coreml asset: encoded model not found: unknown");
    // A weight path that is no URL.
    std::string pack = packContainer({{"model.mlmodel", "x"}, {"weights/a b", "w"}});
    unscrambleResource(pack);
    testing::writeFile(dir.file("bem.bundle"), pack);
    EXPECT_EQ(loadError(203, dir.path()), "coreml asset: invalid blob URL");
    // A model file that is no protocol buffer.
    pack = packContainer({{"model.mlmodel", "\x0a\xff"}, {"weights/a", "w"}});
    unscrambleResource(pack);
    testing::writeFile(dir.file("bem.bundle"), pack);
    EXPECT_EQ(loadError(203, dir.path()), "coreml asset: creation failed: truncated varint");
    // The main thread is refused before the disk is touched.
    KeepAlive keepAlive;
    std::string error;
    EXPECT_FALSE(load_model_asset(203, {MOTIONSYNTH_BUNDLE_DIR}, keepAlive, error));
    EXPECT_EQ(error, "coreml asset: models must be loaded on a background thread");
}

// The loader copies a pack into memory (it is stored scrambled, so its pages
// could not serve as weights anyway) and the model owns what it runs on: a
// pack truncated, rewritten or removed after the load changes none of the
// model's results, and a load from the damaged file fails with its reason.
TEST(ModelPack, ALoadedModelDoesNotDependOnItsPackFile) {
    testing::TempDir dir;
    packgen::PackOptions options;
    options.tiny = true;
    packgen::writePacks(dir.path(), {203}, options);
    const std::string path = dir.file("bem.bundle");
    KeepAlive keepAlive;
    std::string error;
    auto model = testing::onWorker([&] { return load_model_asset(203, {dir.path()}, keepAlive, error); });
    ASSERT_TRUE(model) << error;
    std::vector<float> pose(4 * 558);
    for (std::size_t k = 0; k < pose.size(); ++k) pose[k] = static_cast<float>(k % 97) / 97.0f - 0.5f;
    const auto predicted = [&] {
        std::string why;
        auto input = mlmodel::MultiArray::create(pose.data(), {1, 4, 558}, mlmodel::ArrayDataType::Float32,
                                                 mlmodel::packedStrides({1, 4, 558}), nullptr, why);
        mlmodel::FeatureMap outputs;
        EXPECT_TRUE(input && model->predict({{"body_pose_vec", input}}, outputs, why)) << why;
        std::vector<float> values;
        for (const auto& [name, array] : outputs) {
            const auto* data = static_cast<const float*>(array->dataPointer());
            values.insert(values.end(), data, data + array->count());
        }
        return values;
    };
    const auto before = predicted();
    ASSERT_FALSE(before.empty());

    const std::string pack = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    struct Damage {
        const char* name;
        std::string bytes;  // what the file holds afterwards; none: removed
        bool removed;
        std::string error;
    };
    const std::vector<Damage> damages = {
        {"truncated to half", pack.substr(0, pack.size() / 2), false, "coreml asset: truncated entry data"},
        {"rewritten with other bytes", std::string(pack.size(), '\x5a'), false,
         "coreml asset: expected source model pack LUMMDL02"},
        {"removed", "", true, "coreml asset: encoded model not found: body_embedding"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        if (damage.removed) std::filesystem::remove(path);
        else testing::writeFile(path, damage.bytes);
        EXPECT_EQ(predicted(), before);
        EXPECT_EQ(loadError(203, dir.path()), damage.error);
    }
}

TEST(ModelPack, KeepAliveHoldsModelFileBlobsAndAsset) {
    KeepAlive keepAlive;
    std::string error;
    auto model = testing::onWorker([&] { return load_model_asset(203, {MOTIONSYNTH_BUNDLE_DIR}, keepAlive, error); });
    ASSERT_TRUE(model) << error;
    ASSERT_EQ(keepAlive.size(), 3u);
    EXPECT_EQ(error, "");
    // The asset has let go of what only the load read: the model holds its
    // own constants and steps.
    const auto asset = std::static_pointer_cast<const mlmodel::ModelAsset>(keepAlive[2]);
    EXPECT_TRUE(asset->blobs().empty());
    EXPECT_TRUE(asset->spec().program.operations.empty());
    EXPECT_FALSE(model->description().inputs.empty());
}

}  // namespace
}  // namespace lum::coreml
