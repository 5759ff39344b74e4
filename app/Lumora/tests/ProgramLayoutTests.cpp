#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Lumora/ProgramLayout.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    std::vector<const char*> files;  // under the prefix
    const char* renderer;            // the folder found, under the prefix
    const char* data;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class ProgramLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ProgramLayoutTest, TheRendererAndTheFilesAreFoundFromTheExecutablesFolder) {
    testsupport::TemporaryFolder prefix;
    for (const char* file : GetParam().files) {
        fs::create_directories((prefix.path() / file).parent_path());
        std::ofstream(prefix.path() / file) << "x";
    }
    const auto layout = ProgramLayout::around(prefix.path() / "bin", "../lib/x86_64-linux-gnu/lumora", "../share/lumora");
    EXPECT_EQ(layout.rendererFolder, (prefix.path() / GetParam().renderer).lexically_normal());
    EXPECT_EQ(layout.dataFolder, (prefix.path() / GetParam().data).lexically_normal());
    EXPECT_EQ(layout.renderer(), layout.rendererFolder / "scenerunner");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramLayoutTest,
    ::testing::Values(
        Layout{"Installed", {"bin/lumora", "lib/x86_64-linux-gnu/lumora/scenerunner", "share/lumora/inference-models.json"},
               "lib/x86_64-linux-gnu/lumora", "share/lumora"},
        // The build tree: everything beside the executable.
        Layout{"BuildTree", {"bin/lumora", "bin/scenerunner", "bin/inference-models.json"}, "bin", "bin"},
        // A renderer's folder without the renderer is no installed tree.
        Layout{"InstalledFolderWithoutTheRenderer", {"bin/lumora", "lib/x86_64-linux-gnu/lumora/libMotionSynth.so"}, "bin", "bin"},
        // Nothing anywhere: the launch says the renderer beside it is missing.
        Layout{"Nothing", {"bin/lumora"}, "bin", "bin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora::app
