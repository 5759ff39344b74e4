/*
 * Checks which links may leave the application and what happens when the desktop is asked to open
 * one. isAllowed() is tested as a plain function over a table. The other tests run LinkOpener over
 * a real desktop workspace whose opener is a script made by desktop(); it appends its argument to
 * a file that opened() reads back. A refused link therefore shows twice, as a LinkOpenError and as
 * an empty record.
 */
#include "Core/App/LinkOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Workspace/Workspace.h"
#include "tests/support/ScopedEnvironment.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using concurrencykit::runBlocking;

TEST(LinkOpenerTest, OnlyWebAndMessengerLinksMayLeave) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme is compared without regard to case, plain http is refused even for a host that
    // https may reach, and https needs a host. Text without a scheme, such as "-bad" or the empty
    // string, is refused as well.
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

// The desktop's opener is a small script that records what it was given; the
// scheme-handler check is the real xdg-mime over the test's own XDG folders.
class LinkOpenerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumora-linkopener-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "data" / "applications");
        // All four XDG locations point into the test's folder, so applications installed on the
        // machine cannot answer for "tg".
        environment_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
        environment_.set("XDG_DATA_HOME", (dir_ / "data").string());
        environment_.set("XDG_DATA_DIRS", (dir_ / "data").string());
        environment_.set("XDG_CONFIG_DIRS", (dir_ / "config").string());
        // xdg-mime picks a desktop-specific way of asking from these variables. Without them it
        // takes the generic route, which reads the files written here.
        environment_.unset("XDG_CURRENT_DESKTOP");
        environment_.unset("DESKTOP_SESSION");
        environment_.unset("KDE_FULL_SESSION");
        environment_.unset("GNOME_DESKTOP_SESSION_ID");
    }
    // Registers a messenger application as the default for "tg" links.
    void registerMessenger() {
        // Two files are needed: the desktop entry declares that the application handles the
        // scheme, and mimeapps.list makes it the default. Its command is "true", so starting it
        // would do nothing.
        std::ofstream(dir_ / "data" / "applications" / "messenger.desktop")
            << "[Desktop Entry]\nType=Application\nName=Messenger\nExec=true %u\nMimeType=x-scheme-handler/tg;\n";
        std::ofstream(dir_ / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/tg=messenger.desktop\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::shared_ptr<platform::Workspace> desktop(int exitStatus) {
        const fs::path path = dir_ / ("open-" + std::to_string(exitStatus));
        // The script writes no newline, so the record equals the link exactly, and it appends, so
        // a second link would show too. The stream closes at the end of the statement; Linux
        // refuses to run a file still open for writing.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"$1\" >> '" << (dir_ / "opened").string() << "'\nexit "
                            << exitStatus << "\n";
        ::chmod(path.c_str(), 0755);
        return platform::makeDesktopWorkspace({path.string()});
    }

    std::string opened() const {
        // If the script never ran there is no file, and reading the unopened stream gives an empty
        // string.
        std::ifstream in(dir_ / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    testsupport::ScopedEnvironment environment_;
};

TEST_F(LinkOpenerDesktopTest, HandsAnAllowedLinkToTheDesktop) {
    registerMessenger();
    LinkOpener opener(desktop(0));
    runBlocking(opener.open("tg://resolve?domain=example_bot"));
    EXPECT_EQ(opened(), "tg://resolve?domain=example_bot");
}

TEST_F(LinkOpenerDesktopTest, AMessengerLinkWithoutAnApplicationForItFailsBeforeTheDesktop) {
    LinkOpener opener(desktop(0));
    EXPECT_THROW(runBlocking(opener.open("tg://resolve?domain=example_bot")), LinkOpenError);
    EXPECT_EQ(opened(), "");
    // Web links need no check.
    runBlocking(opener.open("https://t.me/example_bot"));
    // The record holds the web link alone, which also proves that the earlier messenger link was
    // not passed on.
    EXPECT_EQ(opened(), "https://t.me/example_bot");
}

TEST_F(LinkOpenerDesktopTest, TheHandlerCheckAsksTheDesktopAndRefusesOddSchemes) {
    auto workspace = desktop(0);
    // The same workspace is asked before and after the registration, so a negative answer must not
    // be remembered.
    EXPECT_FALSE(runBlocking(workspace->hasHandler("tg")));
    registerMessenger();
    EXPECT_TRUE(runBlocking(workspace->hasHandler("tg")));
    // "tg" is registered by now, so these are refused for their form: empty, with a separator,
    // like an option, a whole MIME type, or with a space.
    for (const char* odd : {"", "tg;x", "--help", "x-scheme-handler/tg", "t g"}) {
        EXPECT_FALSE(runBlocking(workspace->hasHandler(odd))) << odd;
    }
}

TEST_F(LinkOpenerDesktopTest, FailsWhenNoApplicationOpensIt) {
    // The script exits with a nonzero status, which has to surface as an error. A web link is used
    // so that the handler check plays no part.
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
