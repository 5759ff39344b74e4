/*
 * Tests the sign-in from its pure parts up to the whole wait. The first half feeds tables of input
 * to the verifier, the request reader, the redirect check, the token reply and the address and
 * form builders. The second half runs the real client against a fake listener and a fake desktop,
 * so a redirect comes from a test thread without a socket. Those flows have no networking object,
 * so they must end before the token exchange, by a denial, a cancellation or a missing
 * configuration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Foundation/RandomToken.h"
#include "Foundation/URLComponents.h"
#include "OAuthLoopback/LoopbackRequest.h"
#include "OAuthLoopback/OAuthLoopbackClient.h"
#include "OAuthLoopback/OAuthLoopbackError.h"
#include "OAuthLoopback/PKCE.h"
#include "OAuthLoopback/TokenReply.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PKCE, VerifiersAreFresh43CharacterBase64URLAndTheChallengeIsItsSHA256) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string verifier = makeCodeVerifier();
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << verifier;
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 8u);
    // Cross-checked with Python's hashlib and base64.urlsafe_b64encode.
    EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mJ92K9qyCKFnIs5y4YVDM8iWrFaVgk"), "lJPw0qyU4gjhs1hX00noJyycg6fd9TkGXX00NOfcBMw");
    // The bits 111110 111111 1111 give indexes 62, 63 and, filled up with two zeros, 60: a dash,
    // an underscore and an 8. These are the two characters where base64url differs from base64,
    // and no padding follows.
    const std::uint8_t padded[] = {0xFB, 0xFF};
    EXPECT_EQ(encodeBase64URL(padded), "-_8");
}

TEST(LoopbackRequest, HeadsAreReadBoundedAndStrictly) {
    struct Case {
        std::string bytes;
        LoopbackRead::Status status;
    };
    // Already as long as the limit, so whatever is put in front of it goes over. One case lacks
    // the blank line and one has it: a finished head is refused for its size too.
    const std::string big(maxLoopbackRequestBytes, 'a');
    // An unfinished head must be told apart from a bad one, because the listener goes on reading
    // for the first and answers the second. The case with a NUL gives its length, 29, since a
    // plain literal would end at that byte.
    const std::vector<Case> cases{
        {"GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", LoopbackRead::Status::complete},
        {"GET / HTTP/1.0\r\n\r\n", LoopbackRead::Status::complete},
        {"GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n", LoopbackRead::Status::incomplete},
        {"", LoopbackRead::Status::incomplete},
        {"GET /" + big, LoopbackRead::Status::tooLarge},
        {"GET /?x=" + big + " HTTP/1.1\r\n\r\n", LoopbackRead::Status::tooLarge},
        {"get / HTTP/1.1\r\n\r\n", LoopbackRead::Status::malformed},
        {"GET / HTTP/2\r\n\r\n", LoopbackRead::Status::malformed},
        {"GET /a b HTTP/1.1\r\n\r\n", LoopbackRead::Status::malformed},
        {"GET\r\n\r\n", LoopbackRead::Status::malformed},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", LoopbackRead::Status::malformed},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", LoopbackRead::Status::malformed},
        {std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), LoopbackRead::Status::malformed},
    };
    for (const Case& c : cases) EXPECT_EQ(readLoopbackRequest(c.bytes).status, c.status) << c.bytes.substr(0, 60);
    // The extra spaces around the host check that header values are trimmed.
    const LoopbackRead read = readLoopbackRequest("GET /?code=c HTTP/1.1\r\nHost:  127.0.0.1 \r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(read.request.method, "GET");
    EXPECT_EQ(read.request.target, "/?code=c");
    ASSERT_EQ(read.request.headers.size(), 2u);
    EXPECT_EQ(read.request.headers[0].second, "127.0.0.1");
}

TEST(LoopbackRequest, OnlyAGetOfTheRootWithThisAttemptsStateIsTheRedirect) {
    struct Case {
        std::string method;
        std::string target;
        bool accepted;
        std::optional<std::string> code;
        std::optional<std::string> error;
    };
    // The expected state is s1. Accepted rows show that the code is percent-decoded, 4%2F0Ab to
    // 4/0Ab, and that an empty code counts as none. Refused rows change one thing each, such as a
    // repeated state, its letter case, the path or the method.
    const std::vector<Case> cases{
        {"GET", "/?code=4%2F0Ab&state=s1", true, "4/0Ab", std::nullopt},
        {"GET", "/?state=s1&error=access_denied", true, std::nullopt, "access_denied"},
        {"GET", "/?state=s1", true, std::nullopt, std::nullopt},
        {"GET", "/?state=s1&code=", true, std::nullopt, std::nullopt},
        {"GET", "/?code=c&state=s2", false, {}, {}},
        {"GET", "/?code=c", false, {}, {}},
        {"GET", "/?code=c&state=s1&state=s1", false, {}, {}},
        {"GET", "/?code=c&state=S1", false, {}, {}},
        {"GET", "/callback?code=c&state=s1", false, {}, {}},
        {"GET", "/favicon.ico", false, {}, {}},
        {"POST", "/?code=c&state=s1", false, {}, {}},
        {"GET", "http://127.0.0.1/?code=c&state=s1", false, {}, {}},
        {"GET", "/?code=c&state=s1#x", false, {}, {}},
        {"GET", "/?code=%zz&state=s1", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto redirect = acceptRedirect({c.method, c.target, {}}, "s1");
        ASSERT_EQ(redirect.has_value(), c.accepted) << c.method << " " << c.target;
        // A refused row has no code or error to compare.
        if (!redirect) continue;
        EXPECT_EQ(redirect->code, c.code) << c.target;
        EXPECT_EQ(redirect->error, c.error) << c.target;
    }
    // An empty state in the request does not match an empty expected one.
    EXPECT_FALSE(acceptRedirect({"GET", "/?state=", {}}, ""));
    const std::string reply = loopbackReply(400, "no");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
}

TEST(TokenReply, TwoHundredsDecodeStrictlyAndOthersCarryTheProvidersCode) {
    // A missing token and a null one are both successes without a token, unlike the empty string
    // in the table below.
    EXPECT_EQ(decodeTokenReply(200, bytes(R"({"access_token":"a","id_token":"idt"})")).idToken, "idt");
    EXPECT_EQ(decodeTokenReply(200, bytes(R"({"access_token":"a"})")).idToken, std::nullopt);
    EXPECT_EQ(decodeTokenReply(200, bytes(R"({"id_token":null})")).idToken, std::nullopt);
    struct Case {
        int status;
        std::string body;
        int code;
        std::string providerError;
    };
    // The first four rows are refused by status, and the provider's code is kept only when it is a
    // plain token. The others have status 200 and a body that cannot be accepted.
    const std::vector<Case> cases{
        {400, R"({"error":"invalid_grant"})", OAuthLoopbackError::tokenRejected, "invalid_grant"},
        {401, R"({"error":"invalid_client","error_description":"x"})", OAuthLoopbackError::tokenRejected, "invalid_client"},
        {500, "<html>oops</html>", OAuthLoopbackError::tokenRejected, ""},
        {400, R"({"error":"has spaces <b>"})", OAuthLoopbackError::tokenRejected, ""},
        {200, R"({"id_token": [)", OAuthLoopbackError::badTokenReply, ""},
        {200, R"({"id_token": 12})", OAuthLoopbackError::badTokenReply, ""},
        {200, R"({"id_token": ""})", OAuthLoopbackError::badTokenReply, ""},
        {200, R"(["id_token"])", OAuthLoopbackError::badTokenReply, ""},
        {200, "", OAuthLoopbackError::badTokenReply, ""},
    };
    for (const Case& c : cases) {
        try {
            (void)decodeTokenReply(c.status, bytes(c.body));
            // Reached only when nothing was thrown, which would be wrong for every row. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << c.body;
        } catch (const OAuthLoopbackError& error) {
            EXPECT_EQ(error.code(), c.code) << c.body;
            EXPECT_EQ(error.providerError(), c.providerError) << c.body;
        }
    }
}

TEST(OAuthLoopbackRequests, TheAuthorizationAddressAndTheTokenFormCarryExactlyTheirFields) {
    // The scope is left out and takes its default. The address already has a query, which has to
    // survive.
    OAuthLoopbackConfiguration configuration{"client.apps", "https://accounts.example/o/auth?hl=en", "https://t.example/token",
                                             "secret"};
    const auto url = authorizationRequestURL(configuration, "http://127.0.0.1:4321/", "chal", "st");
    ASSERT_TRUE(url);
    const auto items = URLComponents::parse(*url)->queryItems();
    ASSERT_TRUE(items);
    // Compared as a whole and in order, with hl first. An extra item would fail the test, so this
    // also shows that the client secret stays out of the browser's address.
    const std::vector<URLQueryItem> expected{{"hl", "en"},
                                             {"client_id", "client.apps"},
                                             {"redirect_uri", "http://127.0.0.1:4321/"},
                                             {"response_type", "code"},
                                             {"scope", "openid email profile"},
                                             {"code_challenge", "chal"},
                                             {"code_challenge_method", "S256"},
                                             {"state", "st"}};
    EXPECT_EQ(*items, expected);
    // Neither address has both a scheme and a host.
    EXPECT_FALSE(authorizationRequestURL({"c", "not a url", "", ""}, "r", "c", "s"));
    EXPECT_FALSE(authorizationRequestURL({"c", "/relative", "", ""}, "r", "c", "s"));
    // The plus sign must become %2B, because form decoding reads a bare plus as a space.
    EXPECT_EQ(formURLEncoded({{"code", "4/0A+b c&d=e"}, {"redirect_uri", "http://127.0.0.1:1/"}}),
              "code=4%2F0A%2Bb%20c%26d%3De&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2F");
}

TEST(OAuthLoopbackClient, AnEmptyClientIdConfiguresNothing) {
    // No dependencies are needed, as configure and isConfigured touch only the configuration.
    auto client = OAuthLoopbackClient::make({});
    client->configure({"", "https://a.example/auth", "https://a.example/token", ""});
    EXPECT_FALSE(client->isConfigured());
    client->configure({"id", "https://a.example/auth", "https://a.example/token", ""});
    EXPECT_TRUE(client->isConfigured());
    // An empty id after a good one must not take the configuration away.
    client->configure({"", "https://b.example/auth", "", ""});
    EXPECT_TRUE(client->isConfigured());
}

}  // namespace
}  // namespace lumora::platform

// The flow's waiting across threads, without sockets: a listener whose
// requests come from a thread of the test, and a desktop that records the
// address it was asked to open and answers from that thread.
namespace lumora::platform {
namespace {

// Records its closing; the requests go straight to the handler it was made with.
class ThreadListener final : public LoopbackListener {
public:
    // The flag is shared because the flow destroys its listener before the test looks at it.
    explicit ThreadListener(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}
    ~ThreadListener() override { close(); }
    // A fixed number for the redirect address; nothing is bound to it.
    std::uint16_t port() const override { return 4321; }
    void close() override { *closed_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> closed_;
};

// Stands in for the browser: it reads the state out of the address it was given, as a provider
// would to send it back.
class AnsweringDesktop final : public Workspace {
public:
    std::function<void(const std::string& state)> answer;
    concurrencykit::Task<bool> open(std::string url) override {
        std::string state;
        const auto items = URLComponents::parse(url)->queryItems().value();
        for (const auto& item : items) {
            if (item.name == "state") state = item.value.value_or("");
        }
        // Called before open finishes, so an answer from another thread may reach the handler
        // before the task has begun to wait. Both orders must work.
        if (answer) answer(state);
        co_return true;
    }
    concurrencykit::Task<bool> hasHandler(std::string) override { co_return true; }
};

// Wires a client to the fakes and keeps the handler for the test to call. The desktop and the
// closed flag are declared before the client because its initializer uses them. The factory
// captures this, so the object has to stay where it was built.
struct ThreadedFlow {
    std::shared_ptr<AnsweringDesktop> desktop = std::make_shared<AnsweringDesktop>();
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    // The handler outlives the listener, as the flow's shared waiting state does.
    LoopbackListener::Handler handler;
    std::vector<LoopbackAnswer> answers;
    std::thread browser;
    std::shared_ptr<OAuthLoopbackClient> client = OAuthLoopbackClient::make(
        {desktop, nullptr, [this](LoopbackListener::Handler made) {
             handler = std::move(made);
             return std::make_unique<ThreadListener>(closed);
         }});
    // Runs the handler on the caller's thread, as the real listener does on its own.
    LoopbackAnswer deliver(const std::string& bytes) { return handler(readLoopbackRequest(bytes)); }
    ThreadedFlow() { client->configure({"client", "https://id.example.test/authorize", "https://id.example.test/token", ""}); }
    // Destroying a joinable std::thread ends the process, so a test that stops early still has to
    // join. The join also comes before the members that the thread uses are destroyed.
    ~ThreadedFlow() {
        if (browser.joinable()) browser.join();
    }
    // Returns 0 for success, which no error code equals because they are all negative.
    int run(std::string state) {
        try {
            (void)concurrencykit::runBlocking(client->signIn(std::move(state)));
            return 0;
        } catch (const OAuthLoopbackError& error) {
            return error.code();
        }
    }
};

TEST(OAuthLoopbackFlow, ARedirectFromAnotherThreadEndsTheWaitAndADenialIsACancellation) {
    ThreadedFlow flow;
    flow.desktop->answer = [&](const std::string& state) {
        // The state is captured by value: it is a reference to a local of open, which may be gone
        // while the thread still runs.
        flow.browser = std::thread([&, state] {
            // A stray request, the real redirect and a late one, in this order: the first must
            // leave the wait going, the second ends it and the third finds it over.
            flow.answers.push_back(flow.deliver("GET /favicon.ico HTTP/1.1\r\n\r\n"));
            flow.answers.push_back(flow.deliver("GET /?state=" + state + "&error=access_denied HTTP/1.1\r\n\r\n"));
            flow.answers.push_back(flow.deliver("GET /?state=" + state + "&code=late HTTP/1.1\r\n\r\n"));
        });
    };
    EXPECT_EQ(flow.run("s1"), OAuthLoopbackError::canceled);
    // The flow can end after the second request with the third still under way, so the answers are
    // read only after the join.
    flow.browser.join();
    // Stops the test here on a wrong count, since the lines below index the vector.
    ASSERT_EQ(flow.answers.size(), 3u);
    EXPECT_FALSE(flow.answers[0].done);
    EXPECT_TRUE(flow.answers[0].reply.starts_with("HTTP/1.1 400"));
    EXPECT_TRUE(flow.answers[1].done);
    EXPECT_TRUE(flow.answers[1].reply.starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(flow.answers[2].reply.starts_with("HTTP/1.1 400")) << "one request is accepted";
    EXPECT_TRUE(*flow.closed);
    EXPECT_FALSE(flow.client->isRunning());
}

TEST(OAuthLoopbackFlow, CancellingTheWaitingTaskEndsItAsCancelledAndClosesThePort) {
    ThreadedFlow flow;
    std::atomic<bool> opened{false};
    flow.desktop->answer = [&](const std::string&) { opened = true; };
    // Spawned on the executor instead of run blocking, so that this thread is free to cancel it.
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), flow.client->signIn("s2"));
    while (!opened) std::this_thread::yield();
    // A wrong state keeps it waiting; then the cancellation races nothing and ends it.
    flow.browser = std::thread([&] { flow.answers.push_back(flow.deliver("GET /?state=s3&code=c HTTP/1.1\r\n\r\n")); });
    flow.browser.join();
    EXPECT_FALSE(flow.answers.at(0).done);
    // Works whether or not the continuation has been installed: cancel resumes a stored one with
    // the error, and install does the same for one that comes after the flag.
    handle.cancel();
    try {
        (void)concurrencykit::runBlocking(handle.value());
        ADD_FAILURE() << "no failure";
    } catch (const OAuthLoopbackError& error) {
        // The same code as a denial in the browser, so callers treat both alike.
        EXPECT_EQ(error.code(), OAuthLoopbackError::canceled);
    }
    EXPECT_TRUE(*flow.closed);
    EXPECT_FALSE(flow.client->isRunning());
    // This client has no dependencies at all, so the configuration check must come before any of
    // them is used.
    try {
        (void)concurrencykit::runBlocking(OAuthLoopbackClient::make({})->signIn("s"));
        ADD_FAILURE() << "an unconfigured client signs nobody in";
    } catch (const OAuthLoopbackError& error) {
        EXPECT_EQ(error.code(), OAuthLoopbackError::notConfigured);
    }
}

}  // namespace
}  // namespace lumora::platform
