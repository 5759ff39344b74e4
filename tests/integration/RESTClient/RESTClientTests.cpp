/*
 * Drives the REST client over a real HTTP session against a backend peer on its own threads,
 * checking both the reply and what the peer received. The fixture puts a manual executor in the
 * main executor's place and gives retried calls a test clock, so back-off costs no real time. A
 * test sets the peer's next answers, starts a call, lets drive() step it to its end, then reads
 * the result and the peer's counts.
 */
#include <gtest/gtest.h>

#include "API/Client.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/tls/TestCertificates.h"

namespace lumora::api {
namespace {

using concurrencykit::TestClock;
using peers::PeerFailure;

// Hands out the same value on every request, so a repeated attempt carries the token of the first.
struct FixedToken final : TokenProvider {
    explicit FixedToken(std::optional<std::string> value) : value(std::move(value)) {}
    std::optional<std::string> token() const override { return value; }
    std::optional<std::string> value;
};

struct UserReply {
    std::string id;
    std::optional<std::string> email;
};
// The JSON library finds this by argument-dependent lookup, so it has to stay in UserReply's
// namespace. A reply without "id" throws, which the misshapen-reply test relies on, while "email"
// may be absent.
void from_json(const nlohmann::json& json, UserReply& user) {
    user.id = platform::decodeField<std::string>(json, "id");
    user.email = platform::decodeOptionalField<std::string>(json, "email");
}

// The members are plain mutable values so that a test can change the path or the timeout on its
// own copy before the call.
struct UserEndpoint {
    using Output = UserReply;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/user";
    bool requiresAuthentication = true;
    double timeout = 60;
    http::URLRequest request(const std::string& baseURL) const {
        auto built = makeRequest(*this, baseURL);
        built.timeoutInterval = timeout;
        return built;
    }
};

class RESTClientTest : public ::testing::Test {
protected:
    // The main executor is global to the process, so it is replaced for each test and cleared
    // afterwards. Work posted to this one waits until it is run by hand.
    void SetUp() override { concurrencykit::setMainExecutor(main); }
    void TearDown() override { concurrencykit::setMainExecutor(nullptr); }

    std::shared_ptr<Client> client(std::optional<std::string> token) {
        return std::make_shared<Client>(peer.baseURL(), session, JSONDecoder{}, std::make_shared<FixedToken>(token),
                                        std::vector<http::HTTPHeader>{{"X-Platform", "macos"}}, [this] {
                                            // Which executor is current can only be seen while the
                                            // callback runs, so it is recorded here and checked
                                            // later.
                                            expiredOnMain = main->isCurrent();
                                            ++expiredCalls;
                                        });
    }

    // Runs the call on the pool; back-off waits pass on the test clock.
    template <class T>
    void drive(const concurrencykit::TaskHandle<T>& handle) {
        // Time moves only once the call has finished or sleeps on a timer; advancing earlier would
        // begin the wait late and spoil the elapsed time the tests compare. A back-off of 1 s then
        // 2 s takes three passes. The cap of 50 ends a call that never stops retrying.
        for (int step = 0; step < 50 && !handle.isDone(); ++step) {
            ASSERT_TRUE(concurrencykit::testing::eventually([&] { return handle.isDone() || clock->pendingTimers() > 0; }));
            if (!handle.isDone()) clock->advance(std::chrono::seconds(1));
        }
        ASSERT_TRUE(concurrencykit::testing::eventually([&] { return handle.isDone(); }));
        // Runs what the call posted to the main executor, such as the session-expired callback, so
        // its effects can be checked after drive() returns.
        main->runUntilIdle();
    }

    peers::BackendPeer peer;
    std::shared_ptr<platform::HTTPSession> session = platform::HTTPSession::make();
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    int expiredCalls = 0;
    bool expiredOnMain = false;
};

TEST_F(RESTClientTest, SuccessCarriesTheTokenAndDefaultHeaders) {
    const std::string token = peer.issueToken();
    const auto user = concurrencykit::runBlocking(client(token)->call(UserEndpoint{}));
    EXPECT_EQ(user.id, "user-1");
    EXPECT_EQ(user.email, "ada@example.test");
    const auto sent = peer.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent.header("X-Platform"), "macos");
}

TEST_F(RESTClientTest, ServerErrorsAreRetriedWithBackoffOnTheTestClock) {
    // The first two attempts get 503 and the third gets the normal reply, hence three requests.
    peer.answerStatus(503, 2, "api/user");
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), client(peer.issueToken())->call(UserEndpoint{}),
                                        {.clock = clock});
    drive(handle);
    EXPECT_EQ(handle.result().id, "user-1");
    EXPECT_EQ(peer.requests().size(), 3u);
    EXPECT_EQ(clock->now().time_since_epoch(), std::chrono::seconds(3));  // waits of 1 s and 2 s
}

TEST_F(RESTClientTest, RejectedTokenExpiresTheSessionOnTheMainExecutor) {
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), client("not-issued")->call(UserEndpoint{}),
                                        {.clock = clock});
    drive(handle);
    EXPECT_THROW(handle.result(), Client::Failure);
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_TRUE(expiredOnMain);
    // One request shows that a rejected token is not retried.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(RESTClientTest, MalformedAndMisshapenRepliesFailWithTheDecodingError) {
    const std::string token = peer.issueToken();
    peer.failNext({PeerFailure::Kind::malformedJSON});
    EXPECT_THROW(concurrencykit::runBlocking(client(token)->call(UserEndpoint{})), platform::DecodingError);

    UserEndpoint wrongShape;
    wrongShape.path = "api/agentic-chats/telegram/managed-bots/status";  // an object without "id"
    try {
        (void)concurrencykit::runBlocking(client(token)->call(wrongShape));
        FAIL() << "expected a decoding error";
    } catch (const platform::DecodingError& error) {
        EXPECT_EQ(error.kind(), platform::DecodingError::Kind::keyNotFound);
        EXPECT_NE(std::string(error.what()).find("\"id\""), std::string::npos) << error.what();
    }
}

TEST_F(RESTClientTest, TimeoutsAreRetriedThenReported) {
    // Five delayed answers cover all five attempts, so none can succeed. Each attempt gives up
    // after 0.2 s of real time, well before the 10 s delay, and only the waits between attempts
    // use the test clock.
    peer.failNext({PeerFailure::Kind::delay, 200, std::chrono::seconds(10)}, 5, "api/user");
    UserEndpoint slow;
    slow.timeout = 0.2;
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), client(peer.issueToken())->call(slow),
                                        {.clock = clock});
    drive(handle);
    try {
        handle.result();
        FAIL() << "expected a timeout";
    } catch (const http::URLError& error) {
        EXPECT_EQ(error.code(), http::URLError::Code::timedOut);
    }
    EXPECT_EQ(peer.requests().size(), 5u);
}

// A peer whose certificate the session does not trust: the handshake fails
// once, and the failure is final (no back-off, no second connection).
TEST_F(RESTClientTest, AnUntrustedTLSPeerFailsAtOnceWithoutRetry) {
    const auto certificates = peers::TestCertificates::generate();
    peers::BackendPeer::Options options;
    options.tls = certificates.server;
    peers::BackendPeer secure(options);
    const std::string token = secure.issueToken();
    // Peer and token stay the same for both clients, so the session's trust is the only difference
    // between the two calls.
    const auto clientOf = [&](std::shared_ptr<platform::HTTPSession> over) {
        return std::make_shared<Client>(secure.baseURL(), std::move(over), JSONDecoder{},
                                        std::make_shared<FixedToken>(token), std::vector<http::HTTPHeader>{}, [] {});
    };

    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), clientOf(session)->call(UserEndpoint{}),
                                        {.clock = clock});
    drive(handle);
    try {
        handle.result();
        FAIL() << "expected a TLS failure";
    } catch (const http::URLError& error) {
        EXPECT_EQ(error.code(), http::URLError::Code::secureConnectionFailed);
    }
    EXPECT_EQ(secure.connectionsAccepted(), 1u);
    // An unmoved clock shows that no back-off was waited for. The handshake failed before any HTTP
    // request could be sent, so the peer has none on record.
    EXPECT_EQ(clock->now().time_since_epoch(), std::chrono::seconds(0));
    EXPECT_TRUE(secure.requests().empty());

    // With the peer's CA added the same call succeeds, which pins the earlier failure on trust and
    // not on a broken peer.
    auto trusting = platform::HTTPSession::make({.additionalCACertificatesPEM = certificates.caCertificatePEM});
    EXPECT_EQ(concurrencykit::runBlocking(clientOf(trusting)->call(UserEndpoint{})).id, "user-1");
}

}  // namespace
}  // namespace lumora::api
