// The XDG autostart entry as the login item: reading any file under our
// name, writing ours so that the desktop's validator accepts it, and the
// status, register and unregister over a temporary $XDG_CONFIG_HOME.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "ConcurrencyKit/TaskHandle.h"
#include "LoginItems/AutostartEntry.h"
#include "LoginItems/LoginItems.h"
#include "Workspace/Workspace.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace lumora::platform;
using lumora::testsupport::ScopedEnvironment;
using lumora::testsupport::TemporaryFolder;
namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Beyond the plain first path, each one holds a character that means something to quoting, to
// field codes or to the line format, such as a space, a quote, a dollar sign, a percent or a
// newline. Losing one layer of escaping would change the argument or split it.
TEST(AutostartEntry, EveryExecutablePathReadsBackAsTheOneArgumentWritten) {
    for (const std::string path : {"/usr/bin/lumora", "/opt/My Apps/lumora", "/opt/a\"b/lumora", "/opt/$HOME/`x`",
                                   "/opt/back\\slash", "/opt/100%/lumora", "/opt/tab\there", "/opt/line\nbreak"}) {
        SCOPED_TRACE(path);
        const auto entry = readAutostartEntry(autostartEntryText(path));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->exec, Arguments{path});
        EXPECT_FALSE(entry->hidden);
    }
    // Pins the written form as well, which a round trip alone would not. Quoting turns the one
    // backslash into two, the string-value escape doubles each of those to four, and the percent
    // is doubled because a single one starts a field code.
    EXPECT_EQ(quotedExecArgument("/opt/a\\b %"), "\"/opt/a\\\\\\\\b %%\"");
}

TEST(AutostartEntry, ReadsOnlyTheDesktopEntryGroupAndRefusesMalformedExecLines) {
    struct Case {
        const char* name;
        const char* text;
        // None means the group is missing; an entry whose exec is none means the group is there
        // but its Exec is absent or malformed. The cases keep the two apart.
        std::optional<AutostartEntry> expected;
    };
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nExec=/usr/bin/lumora --x\n", AutostartEntry{Arguments{"/usr/bin/lumora", "--x"}, false}},
        {"hidden, spaces around the equals sign", "[Desktop Entry]\nExec = \"/a b\"\nHidden = true\r\n",
         AutostartEntry{Arguments{"/a b"}, true}},
        {"Hidden other than true", "[Desktop Entry]\nExec=a\nHidden=yes\n", AutostartEntry{Arguments{"a"}, false}},
        {"comments and other groups ignored", "# Exec=/x\n[Desktop Action y]\nExec=/y\nHidden=true\n[Desktop Entry]\nExec=/z\n",
         AutostartEntry{Arguments{"/z"}, false}},
        {"field codes kept, %% a percent", "[Desktop Entry]\nExec=/bin/app %U 100%%\n",
         AutostartEntry{Arguments{"/bin/app", "%U", "100%"}, false}},
        {"no Exec", "[Desktop Entry]\nName=Lumora\n", AutostartEntry{std::nullopt, false}},
        {"unterminated quote", "[Desktop Entry]\nExec=\"/usr/bin/lumora\n", AutostartEntry{std::nullopt, false}},
        {"quote inside an argument", "[Desktop Entry]\nExec=/usr/\"bin\"\n", AutostartEntry{std::nullopt, false}},
        {"bad escape inside quotes", "[Desktop Entry]\nExec=\"/usr/\\q\"\n", AutostartEntry{std::nullopt, false}},
        {"no desktop entry group", "Exec=/usr/bin/lumora\n[Desktop Entry\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAutostartEntry(c.text), c.expected);
    }
}

// Points XDG_CONFIG_HOME at a temporary folder and leaves the configHome option unset, so the
// tests go through the environment lookup and never touch the user's own autostart folder.
class XdgLoginItemsTest : public ::testing::Test {
protected:
    void SetUp() override { environment.set("XDG_CONFIG_HOME", config.path().string()); }

    // The default path has a space, so an entry written without quotes would split into two
    // arguments and not be recognised as ours. Passing none stands for an executable whose path
    // cannot be read.
    std::shared_ptr<LoginItemService> service(std::optional<fs::path> executable = fs::path("/opt/Lumora Test/lumora")) {
        XdgLoginItemsOptions options;
        options.executable = [executable] { return executable; };
        return makeXdgLoginItems(makeDesktopWorkspace({opener.string()}), std::move(options));
    }
    fs::path entry() const { return config / "autostart" / autostartFileName; }

    TemporaryFolder config{"lumora-autostart"};
    TemporaryFolder scratch{"lumora-autostart-opener"};
    // Built from `scratch`, which must therefore be declared above it. The file itself exists only
    // in the test that writes it.
    fs::path opener = scratch / "opener";
    ScopedEnvironment environment;
};

// Returns the validator's exit code, or -1 when the shell did not exit normally, and hands back
// its output and error text together. Without the tool installed the shell gives 127, so the test
// fails and is not skipped.
int validate(const fs::path& file, std::string& output) {
    const fs::path log = file.parent_path() / "validate.log";
    const int status = std::system(("desktop-file-validate '" + file.string() + "' > '" + log.string() + "' 2>&1").c_str());
    output = contents(log);
    // The log lies beside the entry, so it is removed to leave the autostart folder as it was.
    fs::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(XdgLoginItemsTest, RegisterWritesAnEntryTheDesktopAcceptsAndUnregisterRemovesIt) {
    auto items = service();
    EXPECT_EQ(items->status(), LoginItemStatus::notRegistered);
    items->registerItem();
    EXPECT_EQ(items->status(), LoginItemStatus::enabled);
    EXPECT_EQ(readAutostartEntry(contents(entry()))->exec, Arguments{"/opt/Lumora Test/lumora"});
    // The mask drops bits outside 0777; what remains must be exactly 0644, so an entry left
    // private to its owner by the atomic write would fail here.
    EXPECT_EQ(fs::status(entry()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    std::string output;
    EXPECT_EQ(validate(entry(), output), 0) << output;
    // The output must be empty too, since a validator can print warnings and still exit with 0.
    EXPECT_EQ(output, "");

    items->registerItem();  // again: still one file, still ours
    EXPECT_EQ(items->status(), LoginItemStatus::enabled);
    items->unregisterItem();
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(items->status(), LoginItemStatus::notRegistered);
    // With no entry left, unregister returns before it tries to remove anything.
    EXPECT_NO_THROW(items->unregisterItem());
}

// The hidden entry of ours is the one case where unregister deletes the file even though the
// status was already notRegistered. The helper path guards against comparing by prefix: it begins
// with our path but names another program.
TEST_F(XdgLoginItemsTest, AHiddenOrForeignFileReadsNotRegisteredAndOnlyARegisterReplacesIt) {
    struct Case {
        const char* name;
        std::string text;
        bool unregisterKeepsIt;
    };
    const Case cases[] = {
        {"ours, hidden", "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/Lumora Test/lumora\"\nHidden=true\n", false},
        {"another program", "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n", true},
        {"not a desktop entry", "garbage\n\x01\x02", true},
        {"ours as a prefix only", "[Desktop Entry]\nExec=\"/opt/Lumora Test/lumora-helper\"\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(entry(), c.text);
        auto items = service();
        EXPECT_EQ(items->status(), LoginItemStatus::notRegistered);
        items->unregisterItem();
        EXPECT_EQ(fs::exists(entry()), c.unregisterKeepsIt);
        // Existence is not enough: the foreign file must keep its bytes.
        if (c.unregisterKeepsIt) EXPECT_EQ(contents(entry()), c.text);
        items->registerItem();
        EXPECT_EQ(items->status(), LoginItemStatus::enabled);
        fs::remove(entry());
    }
}

TEST_F(XdgLoginItemsTest, WithoutTheExecutablesPathTheItemIsNotFoundAndCannotRegister) {
    auto items = service(std::nullopt);
    EXPECT_EQ(items->status(), LoginItemStatus::notFound);
    try {
        items->registerItem();
        ADD_FAILURE() << "registered without an executable";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // Register throws before it creates the folder, so nothing is left behind.
    EXPECT_FALSE(fs::exists(entry()));
    // The running test program reads its own path.
    EXPECT_EQ(makeXdgLoginItems(makeDesktopWorkspace())->status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgLoginItemsTest, AFileInTheFoldersPlaceFailsTheRegisterWithItsErrno) {
    write(config / "autostart", "not a folder");
    auto items = service();
    try {
        items->registerItem();
        ADD_FAILURE() << "registered over a file";
    } catch (const std::system_error& error) {
        // Which of the two codes comes back depends on how the standard library's
        // create_directories notices the file, so both pass.
        EXPECT_TRUE(error.code().value() == ENOTDIR || error.code().value() == EEXIST) << error.code().value();
    }
    // An entry cannot be opened beneath a regular file, so status reads it as absent and does not
    // throw.
    EXPECT_EQ(items->status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(contents(config / "autostart"), "not a folder");
}

TEST_F(XdgLoginItemsTest, TheSettingsPageIsTheAutostartFolderOpenedOnTheDesktop) {
    const fs::path seen = scratch / "seen";
    write(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    // Replaces the value from SetUp with a folder that does not exist yet and has a space, to show
    // both the encoding and that the folder is made.
    environment.set("XDG_CONFIG_HOME", (config / "my config").string());
    EXPECT_TRUE(lumora::concurrencykit::runBlocking(service()->openLoginItemsSettings()));
    // Only the space is expected to change; the temporary folder's own path must need no encoding
    // for this to match.
    EXPECT_EQ(contents(seen), "file://" + (config / "my%20config" / "autostart").string());
    EXPECT_TRUE(fs::is_directory(config / "my config" / "autostart"));
}

TEST(InMemoryLoginItems, FailsOnceWithTheScriptedCodeAndKeepsTheStatus) {
    InMemoryLoginItems items;
    items.failNext(3);
    try {
        items.registerItem();
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), 3);
    }
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    items.registerItem();
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    // The failed attempt is recorded as well, because the call is noted before the scripted
    // failure is thrown.
    EXPECT_EQ(items.calls(), (Arguments{"register", "register"}));
}

}  // namespace
