#include "Core/App/LinkOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Workspace/Workspace.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using concurrencykit::runBlocking;

TEST(LinkOpenerTest, OnlyWebAndMessengerLinksMayLeave) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://t.me/example_bot?start=abc", true},
        {"HTTPS://t.me/x", true},
        {"tg://resolve?domain=example_bot", true},
        {"http://t.me/x", false},
        {"https:///path-without-host", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ssh://host", false},
        {"-bad", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LinkOpener::isAllowed(c.url), c.allowed) << c.url;
}

// The desktop's opener is a small script that records what it was given.
class LinkOpenerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumora-linkopener-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::shared_ptr<platform::Workspace> desktop(int exitStatus) {
        const fs::path path = dir_ / ("open-" + std::to_string(exitStatus));
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" >> '" << (dir_ / "opened").string() << "'\nexit "
                            << exitStatus << "\n";
        ::chmod(path.c_str(), 0755);
        return platform::makeDesktopWorkspace({path.string()});
    }

    std::string opened() const {
        std::ifstream in(dir_ / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(LinkOpenerDesktopTest, HandsAnAllowedLinkToTheDesktop) {
    LinkOpener opener(desktop(0));
    runBlocking(opener.open("tg://resolve?domain=example_bot"));
    EXPECT_EQ(opened(), "tg://resolve?domain=example_bot");
}

TEST_F(LinkOpenerDesktopTest, FailsWhenNoApplicationOpensIt) {
    LinkOpener opener(desktop(4));
    EXPECT_THROW(runBlocking(opener.open("https://t.me/example_bot")), LinkOpenError);
}

TEST_F(LinkOpenerDesktopTest, ARefusedLinkNeverReachesTheDesktop) {
    LinkOpener opener(desktop(0));
    EXPECT_THROW(runBlocking(opener.open("file:///etc/passwd")), LinkOpenError);
    EXPECT_EQ(opened(), "");
}

}  // namespace
}  // namespace lumora::core
