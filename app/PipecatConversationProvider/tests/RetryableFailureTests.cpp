/*
 * Checks which failures are worth another attempt. The errors are built as exception pointers,
 * bare or wrapped as the client and the socket wrap them, and passed to
 * PipecatConversationProvider::isRetryable. The answer has to follow the URL error found inside,
 * not the wrapper.
 */
#include <gtest/gtest.h>

#include "HTTP/URLError.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "WebSocket/URLSessionWebSocket.h"

namespace lumora::pipecatconversationprovider {
namespace {

namespace vac = voiceagentclient;
using Code = http::URLError::Code;
using websocket::URLSessionWebSocket;

// make_exception_ptr stores the error without a throw at the call site.
std::exception_ptr urlError(Code code) { return std::make_exception_ptr(http::URLError(code)); }

// Gives no HTTP response, so the verdict rests on the underlying error alone; nullptr stands for a
// refusal without a cause.
std::exception_ptr socketFailedWith(std::exception_ptr underlying) {
    return std::make_exception_ptr(URLSessionWebSocket::Failure::connectionRefused(std::nullopt, std::move(underlying)));
}

TEST(PipecatConversationProvider, AFailureIsRetriedByTheURLErrorItCarries) {
    http::HTTPURLResponse unavailable;
    unavailable.statusCode = 503;
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool retryable;
    };
    // The same code gets the same answer at any depth: cannotConnectToHost is retried bare or
    // inside a socket failure, secureConnectionFailed in neither. Without a URL error the answer
    // is false, even for a 503, and a null pointer is accepted.
    const Case cases[] = {
        {"cannot connect", urlError(Code::cannotConnectToHost), true},
        {"connection lost", urlError(Code::networkConnectionLost), true},
        {"TLS", urlError(Code::secureConnectionFailed), false},
        {"start request lost", std::make_exception_ptr(vac::StartBotError("lost", urlError(Code::timedOut))), true},
        {"start request unreadable", std::make_exception_ptr(vac::StartBotError("unreadable", nullptr)), false},
        {"start request refused", std::make_exception_ptr(vac::HTTPError(401, {})), false},
        {"socket refused by the host", socketFailedWith(urlError(Code::cannotConnectToHost)), true},
        {"socket lost", socketFailedWith(urlError(Code::networkConnectionLost)), true},
        {"socket offline", socketFailedWith(urlError(Code::notConnectedToInternet)), true},
        {"socket TLS", socketFailedWith(urlError(Code::secureConnectionFailed)), false},
        {"socket without a cause", socketFailedWith(nullptr), false},
        {"socket answered 503",
         std::make_exception_ptr(URLSessionWebSocket::Failure::connectionRefused(unavailable, nullptr)), false},
        {"socket not connected", std::make_exception_ptr(URLSessionWebSocket::Failure::notConnected()), false},
        {"none", nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(PipecatConversationProvider::isRetryable(c.error), c.retryable) << c.name;
}

}  // namespace
}  // namespace lumora::pipecatconversationprovider
