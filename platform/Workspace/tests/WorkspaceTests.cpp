#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;
using concurrencykit::runBlocking;

// Desktop openers written as small shell scripts: each records the argument it
// got and behaves like an opener that succeeds, fails or keeps running.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumora-workspace-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string opener(const std::string& name, const std::string& body) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir_ / "argument").string() << "'\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    std::string recordedArgument() const {
        std::ifstream in(dir_ / "argument");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(WorkspaceTest, TheOpenersExitStatusIsTheAnswer) {
    struct Case {
        const char* body;
        bool opened;
    };
    const Case cases[] = {{"exit 0", true}, {"exit 3", false}, {"kill -9 $$", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto workspace = makeDesktopWorkspace({opener("open", c.body)});
        EXPECT_EQ(runBlocking(workspace->open("https://example.com/a b;$(x)")), c.opened);
        // Passed as one argument, never interpreted by a shell.
        EXPECT_EQ(recordedArgument(), "https://example.com/a b;$(x)");
    }
}

TEST_F(WorkspaceTest, AnOpenerThatStaysHasHandedTheLinkOver) {
    auto workspace = makeDesktopWorkspace({opener("stay", "sleep 2")}, 50);
    EXPECT_TRUE(runBlocking(workspace->open("tg://resolve?domain=bot")));
}

TEST_F(WorkspaceTest, AMissingOpenerFails) {
    auto workspace = makeDesktopWorkspace({(dir_ / "absent").string()});
    EXPECT_FALSE(runBlocking(workspace->open("https://example.com")));
}

}  // namespace
}  // namespace lumora::platform
