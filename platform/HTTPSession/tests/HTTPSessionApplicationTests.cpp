// The session against the application object's lifetime: this program makes
// and destroys its own QCoreApplication, as the app's main does.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/SilentListener.h"

namespace lumora::platform {
namespace {

using peers::SilentListener;

// An exchange in flight holds its session; when the application goes the
// session still ends its threads (left running, they crashed the process in
// exit's teardown of Qt's and OpenSSL's globals) and the exchange fails.
TEST(HTTPSessionApplication, AnExchangeInFlightWhenTheApplicationGoesFailsAsCancelled) {
    SilentListener listener;
    std::shared_ptr<HTTPSession> session;
    std::optional<concurrencykit::TaskHandle<http::NetworkResult>> handle;
    {
        int argc = 1;
        char name[] = "HTTPSessionApplicationTests";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        session = HTTPSession::make();
        handle.emplace(concurrencykit::spawn(concurrencykit::globalExecutor(),
                                             session->perform(http::URLRequest("http://127.0.0.1:" + std::to_string(listener.port) + "/"))));
        listener.acceptOne();
        ASSERT_GE(listener.accepted, 0);
    }
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return handle->isDone(); }));
    try {
        (void)handle->result();
        FAIL() << "expected a URLError";
    } catch (const http::URLError& error) {
        EXPECT_EQ(error.code(), http::URLError::Code::cancelled);
    }
    // Later exchanges fail at once rather than wait on a thread that is gone.
    EXPECT_THROW((void)concurrencykit::runBlocking(session->perform(http::URLRequest("http://127.0.0.1:1/"))), http::URLError);
}

}  // namespace
}  // namespace lumora::platform
