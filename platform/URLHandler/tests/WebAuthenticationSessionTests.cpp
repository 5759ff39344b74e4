/*
 * Runs sign-ins against a relay that the tests feed by hand and a workspace whose browser is a
 * harmless command. begin() starts a sign-in on the global executor and returns once it reads, so
 * what a test opens afterwards reaches it. The tests then end it by callback, by cancellation or
 * by a browser that fails, and check that the session is free again.
 */
#include "URLHandler/WebAuthenticationSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "URLHandler/OpenedURLs.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {
namespace {

using concurrencykit::testing::eventually;

// The "browser" is a real child process: `true` takes any URL, `false` none.
class WebAuthenticationSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<OpenedURLRelay> relay = std::make_shared<OpenedURLRelay>();
    std::shared_ptr<WebAuthenticationSession> session =
        WebAuthenticationSession::make(makeDesktopWorkspace({"true"}), relay);

    concurrencykit::TaskHandle<std::string> begin() {
        auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(),
                                            session->start("https://backend.test/auth/macos/start", "lumora"));
        // Waiting once the browser took the URL.
        EXPECT_TRUE(eventually([&] { return relay->readerCount() == 1 && session->isRunning(); }));
        return handle;
    }
};

TEST_F(WebAuthenticationSessionTest, TheFirstCallbackInTheSchemeWithHostAuthEndsIt) {
    auto handle = begin();
    // The second start fails at once and leaves the first waiting, as the callback below still
    // reaches it.
    EXPECT_THROW(concurrencykit::runBlocking(session->start("https://backend.test/", "lumora")), WebAuthenticationError);
    // Skipped for its scheme, and the next one for its host. The third matches despite its
    // capitals and is returned unchanged, ahead of the fourth.
    relay->open("https://elsewhere.test/page");
    relay->open("lumora://settings/open");
    relay->open("LUMORA://auth/callback#state=s&token=t");
    relay->open("lumora://auth/callback#second");
    EXPECT_EQ(concurrencykit::runBlocking(handle.value()), "LUMORA://auth/callback#state=s&token=t");
    // The value may arrive before the coroutine's locals are destroyed, and the flag falls only
    // with them.
    EXPECT_TRUE(eventually([&] { return !session->isRunning(); }));
}

TEST_F(WebAuthenticationSessionTest, CancellingTheTaskEndsItAndFreesTheSession) {
    auto handle = begin();
    handle.cancel();
    EXPECT_THROW(concurrencykit::runBlocking(handle.value()), concurrencykit::CancellationError);
    EXPECT_TRUE(eventually([&] { return !session->isRunning() && relay->readerCount() == 0; }));
    // A later callback is nobody's.
    EXPECT_FALSE(relay->open("lumora://auth/callback#late"));
}

TEST_F(WebAuthenticationSessionTest, ABrowserThatCannotOpenFailsAtOnce) {
    auto refusing = WebAuthenticationSession::make(makeDesktopWorkspace({"false"}), relay);
    try {
        concurrencykit::runBlocking(refusing->start("https://backend.test/", "lumora"));
        ADD_FAILURE() << "no failure";
    } catch (const WebAuthenticationError& error) {
        EXPECT_EQ(error.code(), WebAuthenticationError::Code::cannotOpen);
    }
    // No waiting needed: the exception unwinds the coroutine's locals, and with them the flag,
    // before it reaches the caller.
    EXPECT_FALSE(refusing->isRunning());
}

}  // namespace
}  // namespace lumora::platform
