// The browser sign-in end to end: the desktop opener follows the backend's
// redirect with xdg-open, which starts the built lumora as the handler of the
// callback scheme (a desktop entry in a private XDG data folder), and that
// lumora hands the callback to this test's instance channel.

#include <gtest/gtest.h>

#include <memory>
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
#include "tests/support/BrowserStandIn.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

TEST(BrowserSignIn, TheCallbackComesBackThroughXdgOpenAndTheBuiltLumora) {
    if (!testsupport::BrowserStandIn::available()) GTEST_SKIP() << "xdg-open or xdg-mime is not installed";
    fernhollowlogger::testing::ScopedCapturingLog log;
    const testsupport::TemporaryFolder temporary("lumora-browser");
    testsupport::ScopedEnvironment environment;
    // A display nobody draws on.
    const testsupport::BrowserStandIn browser(temporary.path(), environment, ":97", LUMORA_DESKTOP_FILE, LUMORA_EXECUTABLE);
    ASSERT_TRUE(browser.isInstalled());
    const std::string opener = browser.opener().string();

    auto relay = std::make_shared<platform::OpenedURLRelay>();
    auto channel = platform::InstanceChannel::listen(platform::InstanceChannel::defaultPath(), relay).channel;
    ASSERT_TRUE(channel);

    peers::BackendPeer peer;
    auto session = platform::WebAuthenticationSession::make(platform::makeDesktopWorkspace({opener}, 20000), relay);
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
