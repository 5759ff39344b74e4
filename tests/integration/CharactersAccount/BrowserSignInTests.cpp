// The browser sign-in end to end: the desktop opener follows the backend's
// redirect with xdg-open, which starts the built lumora as the handler of the
// callback scheme (a desktop entry in a private XDG data folder), and that
// lumora hands the callback to this test's instance channel.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Backend/APIClient.h"
#include "Core/Account/MacOSAppleWebOAuthContract.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTPSession/HTTPSession.h"
#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "Workspace/Workspace.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

TEST(BrowserSignIn, TheCallbackComesBackThroughXdgOpenAndTheBuiltLumora) {
    for (const char* tool : {"xdg-open", "xdg-mime"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    fernhollowlogger::testing::ScopedCapturingLog log;
    const testsupport::TemporaryFolder temporary("lumora-browser");
    const fs::path home = temporary.path();
    for (const char* folder : {"run", "data/applications", "config", "cache"}) fs::create_directories(home / folder);
    fs::permissions(home / "run", fs::perms::owner_all);

    testsupport::ScopedEnvironment environment;
    environment.set("HOME", home.string());
    environment.set("XDG_RUNTIME_DIR", (home / "run").string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_DATA_DIRS", (home / "data").string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("XDG_CONFIG_DIRS", (home / "config").string());
    environment.set("XDG_CACHE_HOME", (home / "cache").string());
    // A display nobody draws on: xdg-open's generic desktop path wants one.
    environment.set("DISPLAY", ":97");
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "WAYLAND_DISPLAY", "BROWSER"}) {
        environment.unset(name);
    }

    // The handler: the built desktop entry, naming the built lumora.
    const std::string entry = std::regex_replace(readFile(LUMORA_DESKTOP_FILE), std::regex("Exec=lumora "),
                                                 std::string("Exec=") + LUMORA_EXECUTABLE + " ");
    writeFile(home / "data/applications/lumora.desktop", entry);
    ASSERT_EQ(std::system("xdg-mime default lumora.desktop x-scheme-handler/lumora"), 0);

    // The "browser": one GET of the start page, then xdg-open on its redirect.
    const fs::path opener = LUMORA_BROWSER_PEER;

    auto relay = std::make_shared<platform::OpenedURLRelay>();
    auto channel = platform::InstanceChannel::listen(platform::InstanceChannel::defaultPath(), relay).channel;
    ASSERT_TRUE(channel);

    peers::BackendPeer peer;
    auto session = platform::WebAuthenticationSession::make(platform::makeDesktopWorkspace({opener.string()}, 20000),
                                                            relay);
    const std::string state = MacOSAppleWebOAuthContract::makeState();
    const auto start = MacOSAppleWebOAuthContract::startURL(peer.baseURL(), state);
    ASSERT_TRUE(start);
    const std::string callback = concurrencykit::runBlocking(session->start(*start, "lumora"));
    const WebOAuthResult result = MacOSAppleWebOAuthContract::parseCallback(callback, "lumora", state);
    ASSERT_TRUE(std::holds_alternative<WebOAuthResult::Success>(result.value)) << callback.substr(0, 24);
    const std::string token = std::get<WebOAuthResult::Success>(result.value).token;
    EXPECT_EQ(peer.unusedOneTimeTokens(), 1u);

    // The token signs in, once.
    auto main = concurrencykit::SerialExecutor::makeWithThread("main");
    concurrencykit::setMainExecutor(main);
    auto facade = std::make_shared<APIClient>(peer.baseURL(), platform::HTTPSession::make());
    EXPECT_NO_THROW(concurrencykit::runBlocking(facade->loginAppleOneTimeToken(token)));
    EXPECT_EQ(peer.unusedOneTimeTokens(), 0u);
    concurrencykit::setMainExecutor(nullptr);

    for (const auto& line : log->lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    channel.reset();
}

}  // namespace
}  // namespace lumora::core
