/*
 * Checks the small HTTP value types (method tokens, well-known headers, case-blind header names)
 * and the shared session's forwarding. The session test changes process-wide state, so it empties
 * the transport slot both before and after its own work.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "HTTP/HTTPHeader.h"
#include "HTTP/HTTPMethod.h"
#include "HTTP/Networking.h"
#include "HTTP/URLRequest.h"

namespace lumora::http {
namespace {

TEST(HTTPMethodTest, OnlyTheFiveUpperCaseTokensRoundTrip) {
    const std::pair<HTTPMethod, const char*> methods[] = {
        {HTTPMethod::delete_, "DELETE"}, {HTTPMethod::get, "GET"}, {HTTPMethod::patch, "PATCH"},
        {HTTPMethod::post, "POST"},      {HTTPMethod::put, "PUT"},
    };
    for (const auto& [method, text] : methods) {
        EXPECT_EQ(toString(method), text);
        EXPECT_EQ(httpMethodFromString(text), method);
    }
    // Parsing is exact: wrong case, surrounding spaces, the empty string and a method outside the
    // five all give nullopt.
    for (const char* other : {"get", "Post", "HEAD", "", " GET", "GET "}) {
        EXPECT_EQ(httpMethodFromString(other), std::nullopt) << other;
    }
}

TEST(HTTPHeaderTest, WellKnownHeadersCarryTheirTexts) {
    EXPECT_EQ(HTTPHeader::authorization(AuthorizationHeaderValue::bearer("t0k")), HTTPHeader("Authorization", "Bearer t0k"));
    EXPECT_EQ(HTTPHeader::contentType(ContentTypeHeaderValue::json), HTTPHeader("Content-Type", "application/json"));
    EXPECT_EQ(HTTPHeader(HTTPHeaderName::contentType, "text/plain").name, "Content-Type");
}

TEST(HTTPHeaderTest, NamesCompareWithoutCaseAndInsertReplaces) {
    URLRequest request("https://h.test/");
    request.setValue("x-app-language", "en");
    request.headers.add("X-App-Language", "de");  // a repeated field, as a response may carry
    // With two fields of the same name present, value returns the first one added.
    EXPECT_EQ(request.value("X-APP-LANGUAGE"), "en");

    // Replacing collapses the repeated fields too: "en" and "de" both go and a single "fr" is
    // left.
    request.insert(HTTPHeader("X-App-Language", "fr"));
    EXPECT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.value("x-app-language"), "fr");

    request.insert(HTTPHeader::authorization(AuthorizationHeaderValue::bearer("a")));
    request.insert(HTTPHeader::authorization(AuthorizationHeaderValue::bearer("b")));
    EXPECT_EQ(request.value("authorization"), "Bearer b");
    // One language field and one authorization field: the second bearer value took the place of
    // the first.
    EXPECT_EQ(request.headers.size(), 2u);
    request.headers.remove("AUTHORIZATION");
    EXPECT_FALSE(request.headers.contains("Authorization"));
}

// Answers at once with status 200 and echoes the request's URL, which lets a test see that its
// request reached this transport.
class AnsweringNetworking final : public Networking {
public:
    concurrencykit::Task<NetworkResult> perform(URLRequest request) override {
        HTTPURLResponse response;
        response.statusCode = 200;
        response.url = request.url.value_or("");
        co_return NetworkResult{response, {}};
    }
};

TEST(SharedNetworkingTest, FailsUntilASessionIsInstalledAndFollowsTheSlot) {
    // The session is fetched before any transport is installed, and the same object is used for
    // both exchanges; that is what shows it reads the slot each time.
    const auto shared = sharedNetworking();
    setSharedNetworking(nullptr);
    try {
        concurrencykit::runBlocking(shared->perform(URLRequest("https://h.test/")));
        FAIL() << "expected a URLError";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::notConnectedToInternet);
    }

    setSharedNetworking(std::make_shared<AnsweringNetworking>());
    const auto [response, body] = concurrencykit::runBlocking(shared->perform(URLRequest("https://h.test/x")));
    EXPECT_EQ(response.url, "https://h.test/x");
    setSharedNetworking(nullptr);
}

}  // namespace
}  // namespace lumora::http
