// Which model a character is drawn with, from the roster's generated files
// laid out in temporary folders as the host's bundles folder and the one
// beside the renderer: a file that cannot be read (cut short, not glTF at
// all) gives one log line and the next model in line, never none.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scenerunner/characters/CharacterModels.h"
#include "scenerunner/model/Loader.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::scenerunner {
namespace {

namespace fs = std::filesystem;

const fs::path generated = FIGUREGEN_DIR;

// A model told apart by its first primitive's colour (each character's jumper).
std::array<float, 4> colourOf(const model::Model& model) {
    return model.primitives.empty() ? std::array<float, 4>{} : model.primitives.front().material.baseColor;
}

std::array<float, 4> colourOfFile(const fs::path& file) {
    const auto loaded = model::loadModel(file);
    EXPECT_TRUE(loaded.model.has_value()) << file << ": " << loaded.error;
    return loaded.model ? colourOf(*loaded.model) : std::array<float, 4>{};
}

void copyCut(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(bytes.size() / 3);
    std::ofstream(to, std::ios::binary) << bytes;
}

// What the renderer logs while `body` runs.
std::string logOf(const std::function<void()>& body) {
    std::ostringstream captured;
    auto* was = std::cerr.rdbuf(captured.rdbuf());
    body();
    std::cerr.rdbuf(was);
    return captured.str();
}

struct Layout {
    const char* name;
    // Lays out the host's folder and the one beside the renderer.
    std::function<void(const fs::path& host, const fs::path& beside)> files;
    const char* expected;  // whose generated file is drawn: a character's id, "default", or "" for the built-in figure
    int logLines;
};

const Layout layouts[] = {
    {"TheHostsOwnFile",
     [](const fs::path& host, const fs::path& beside) {
         fs::copy_file(generated / "asset-ivy.glb", host / "asset-ivy.glb");
         fs::copy_file(generated / "asset-rook.glb", beside / "asset-ivy.glb");
     },
     "asset-ivy", 0},
    {"ACutOwnFileGivesTheOneGeneratedBesideTheRenderer",
     [](const fs::path& host, const fs::path& beside) {
         copyCut(generated / "asset-ivy.glb", host / "asset-ivy.glb");
         fs::copy_file(generated / "asset-ivy.glb", beside / "asset-ivy.glb");
         fs::copy_file(generated / "default.glb", host / "default.glb");
     },
     "asset-ivy", 1},
    {"NotGltfAndNoneGeneratedGivesTheDefault",
     [](const fs::path& host, const fs::path& beside) {
         std::ofstream(host / "asset-ivy.glb") << "{\"asset\": [";
         fs::copy_file(generated / "default.glb", beside / "default.glb");
     },
     "default", 1},
    {"EveryFileBrokenGivesTheBuiltInFigure",
     [](const fs::path& host, const fs::path& beside) {
         copyCut(generated / "asset-ivy.glb", host / "asset-ivy.glb");
         copyCut(generated / "asset-ivy.glb", beside / "asset-ivy.glb");
         copyCut(generated / "default.glb", host / "default.glb");
         copyCut(generated / "default.glb", beside / "default.glb");
     },
     "", 4},
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class CharacterModelsLayout : public testing::TestWithParam<Layout> {};

TEST_P(CharacterModelsLayout, GiveTheNextModelInLineWithOneLineAFile) {
    testsupport::TemporaryFolder bundles{"lumora-bundles"}, beside{"lumora-beside"};
    fs::create_directory(bundles / "models");
    GetParam().files(bundles / "models", beside.path());
    const auto folders = characters::modelsFolders(bundles.path().string(), beside.path());
    ASSERT_EQ(folders, (std::vector<fs::path>{bundles / "models", beside.path()}));
    model::Model drawn;
    const std::string log = logOf([&] { drawn = characters::characterModel(folders, "asset-ivy"); });
    const std::string expected = GetParam().expected;
    const auto wanted = expected.empty() ? colourOf(characters::builtInModel()) : colourOfFile(generated / (expected + ".glb"));
    EXPECT_EQ(colourOf(drawn), wanted);
    EXPECT_FALSE(drawn.primitives.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), GetParam().logLines) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, CharacterModelsLayout, testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterModels, AHostFolderWithoutModelsAndAnIdThatIsNoFileNameReadOnlyBesideTheRenderer) {
    testsupport::TemporaryFolder bundles{"lumora-bundles"}, beside{"lumora-beside"};
    EXPECT_EQ(characters::modelsFolders(bundles.path().string(), beside.path()), std::vector<fs::path>{beside.path()});
    EXPECT_EQ(characters::modelsFolders("", beside.path()), std::vector<fs::path>{beside.path()});
    fs::copy_file(generated / "asset-rook.glb", beside / "default.glb");
    fs::create_directory(beside / "sub");
    fs::copy_file(generated / "asset-ivy.glb", beside / "sub" / "x.glb");
    EXPECT_EQ(colourOf(characters::characterModel({beside.path()}, "sub/x")), colourOfFile(generated / "asset-rook.glb"));
    EXPECT_EQ(colourOf(characters::characterModel({beside.path()}, "../sub/x")), colourOfFile(generated / "asset-rook.glb"));
}

}  // namespace
}  // namespace lumora::scenerunner
