// The session against the application object's lifetime: this program makes
// and destroys its own QCoreApplication, as the app's main does.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTPSession/HTTPSession.h"

namespace lumora::platform {
namespace {

// A loopback listener that takes the connection and never answers.
struct SilentListener {
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (accepted >= 0) ::close(accepted);
        ::close(fd);
    }
    void acceptOne() { accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    int fd = -1;
    int accepted = -1;
    std::uint16_t port = 0;
};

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
