/*
 * Runs a Client against a scripted transport and a hand-moved clock, so that retries, session
 * expiry, cancellation and headers are checked without a network or real waiting. A test gives the
 * transport a list of replies or URLError codes, starts the call, and then compares the requests
 * sent, the outcome as text and the captured log lines. Calls that may wait are spawned on
 * `executor`, which makes progress when a test pumps it; the clock has to be advanced before a
 * backoff can end. The session-expired callback lands on the separate `main` executor, so that one
 * must be pumped too before the callback can be counted.
 */
#include <gtest/gtest.h>

#include "API/Client.h"
#include "API/tests/ScriptedNetworking.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace lumora::api {
namespace {

using concurrencykit::ManualExecutor;
using concurrencykit::TestClock;
using http::URLError;
using testing::Reply;
using testing::ScriptedNetworking;
using testing::Step;

// Gives the same answer for as long as it lives; nullopt puts the client in the state of having no
// session.
struct FixedToken final : TokenProvider {
    explicit FixedToken(std::optional<std::string> value) : value(std::move(value)) {}
    std::optional<std::string> token() const override { return value; }
    std::optional<std::string> value;
};

struct Name {
    std::string name;
};
// nlohmann::json finds this through argument-dependent lookup, so it has to stay in the same
// namespace as Name.
void from_json(const nlohmann::json& json, Name& value) { value.name = platform::decodeField<std::string>(json, "name"); }

// The catalogue's shapes, with the fields the table varies set at run time.
struct NamedEndpoint {
    using Output = Name;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/user";
    bool requiresAuthentication = false;
    bool idempotent = true;
};

// Declares no Output, so the client has nothing to decode and an empty body counts as success.
struct SilentEndpoint {
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/sign-out";
    bool requiresAuthentication = true;
};

// Builds its own request and sets a header that the client may also have as a default. The name is
// in lower case here and in mixed case in the defaults, so the header test also covers matching
// without regard to case.
struct LanguageEndpoint {
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/characters";
    http::URLRequest request(const std::string& baseURL) const {
        auto built = makeRequest(*this, baseURL);
        built.setValue("x-app-language", "de");
        return built;
    }
};

// How a call ended, as text, so table rows can state it.
template <class F>
std::string outcomeOf(F&& get) {
    // The std::exception handler has to stay last, because handlers are tried in order and it
    // would otherwise catch any of the more specific types that derive from it. Its "other: "
    // prefix matches no expected outcome, so an unforeseen exception shows up as a readable
    // mismatch.
    try {
        get();
        return "ok";
    } catch (const Client::Failure&) {
        return "sessionExpired";
    } catch (const InvalidStatusCodeError& error) {
        return "status " + std::to_string(error.code());
    } catch (const URLError& error) {
        return "URLError " + std::to_string(error.errorCode());
    } catch (const concurrencykit::CancellationError&) {
        return "cancelled";
    } catch (const platform::DecodingError&) {
        return "decoding";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both have to be in place before a call runs: the log to capture the client's lines, and
        // the main executor to receive the expiry callback.
        log = fernhollowlogger::testing::CapturingLog::install();
        concurrencykit::setMainExecutor(main);
    }
    void TearDown() override { concurrencykit::setMainExecutor(nullptr); }

    // The callback captures the fixture by pointer, so it must not run after the test object is
    // gone. Passing nullopt as the token gives a client without a session.
    std::shared_ptr<Client> makeClient(std::shared_ptr<http::Networking> networking,
                                       std::optional<std::string> token = "t0k",
                                       std::vector<http::HTTPHeader> defaults = {}) {
        return std::make_shared<Client>("https://api.example.test/", std::move(networking), JSONDecoder{},
                                        std::make_shared<FixedToken>(std::move(token)), std::move(defaults),
                                        [this] {
                                            ++expiredCalls;
                                            // Once false, this stays false, so a later callback on
                                            // the right executor cannot hide an earlier one on the
                                            // wrong one. It is also true when no callback ran,
                                            // which is why tests check expiredCalls beside it.
                                            expiredOnMain = expiredOnMain && main->isCurrent();
                                        });
    }

    // Runs the task to its end on `executor`, moving the test clock on one
    // second at a time while it waits.
    template <class T>
    void drive(const concurrencykit::TaskHandle<T>& handle) {
        // The limit of 100 passes keeps a call that never ends from hanging the test run. The
        // longest table rows need 16: one pass at 0 s and one after each of the 15 seconds up to
        // the last attempt.
        for (int step = 0; step < 100 && !handle.isDone(); ++step) {
            executor->runUntilIdle();
            if (!handle.isDone()) clock->advance(std::chrono::seconds(1));
        }
        // The caller's executor goes first, since the call running there is what queues the expiry
        // callback that `main` then runs.
        executor->runUntilIdle();
        main->runUntilIdle();
    }

    // Keeps the client's own lines and cuts off their prefix; the 10 is the length of "rest-api: "
    // and must change with it.
    std::vector<std::string> clientLines() {
        std::vector<std::string> lines;
        for (auto& line : log->lines()) {
            if (line.starts_with("rest-api: ")) lines.push_back(line.substr(10));
        }
        return lines;
    }

    std::shared_ptr<fernhollowlogger::testing::CapturingLog> log;
    // Work queued here waits until a test pumps it, which lets a test tell a callback that was
    // started from one that has run.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>("caller");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    int expiredCalls = 0;
    bool expiredOnMain = true;
};

// Waits double from one second: 1, 2, 4 and 8 s put five attempts at 0, 1, 3, 7 and 15 s. The
// fifth failure is final, so such a row has four log lines, one for each retry and none for the
// end.
TEST_F(ClientTest, StatusAndTransportOutcomesWithRetriesAndBackoff) {
    const auto timedOut = URLError::Code::timedOut;
    struct Case {
        const char* name;
        http::HTTPMethod method;
        bool authenticated;
        bool idempotent;
        std::vector<Step> script;
        // Must match the text outcomeOf returns, such as "status 500" or "URLError -1001".
        std::string outcome;
        std::vector<double> requestTimes;  // seconds on the test clock
        std::vector<std::string> logLines;
        int expiredCallbacks;
    };
    // Some rows that should stop early have a spare 200 at the end of their script. A request too
    // many would take it, changing the outcome as well as the request times. The idempotent flag,
    // not the HTTP method, decides whether a 5xx reply is repeated: the POST with 503 goes once,
    // while the POST marked idempotent goes again after its 502.
    const Case cases[] = {
        {"success", http::HTTPMethod::get, true, true, {Reply{200, R"({"name":"Ada"})"}}, "ok", {0}, {}, 0},
        {"503 twice then 200", http::HTTPMethod::get, false, true,
         {Reply{503, ""}, Reply{503, ""}, Reply{200, R"({"name":"Ada"})"}}, "ok", {0, 1, 3},
         {"retrying after HTTP 503, attempt 1", "retrying after HTTP 503, attempt 2"}, 0},
        {"five 500s", http::HTTPMethod::get, false, true,
         {Reply{500, ""}, Reply{500, ""}, Reply{500, ""}, Reply{500, ""}, Reply{500, ""}, Reply{200, "{}"}},
         "status 500", {0, 1, 3, 7, 15},
         {"retrying after HTTP 500, attempt 1", "retrying after HTTP 500, attempt 2",
          "retrying after HTTP 500, attempt 3", "retrying after HTTP 500, attempt 4"}, 0},
        {"five timeouts", http::HTTPMethod::get, false, true, {timedOut, timedOut, timedOut, timedOut, timedOut},
         "URLError -1001", {0, 1, 3, 7, 15},
         {"retrying after URLError -1001, attempt 1", "retrying after URLError -1001, attempt 2",
          "retrying after URLError -1001, attempt 3", "retrying after URLError -1001, attempt 4"}, 0},
        {"lost connection then 200", http::HTTPMethod::get, false, true,
         {URLError::Code::networkConnectionLost, Reply{200, R"({"name":"Ada"})"}}, "ok", {0, 1},
         {"retrying after URLError -1005, attempt 1"}, 0},
        {"failed TLS is not retried", http::HTTPMethod::get, false, true, {URLError::Code::secureConnectionFailed},
         "URLError -1200", {0}, {}, 0},
        {"reply without HTTP status", http::HTTPMethod::get, false, true, {URLError::Code::cannotParseResponse},
         "URLError -1017", {0}, {}, 0},
        {"404 at once", http::HTTPMethod::get, false, true, {Reply{404, ""}, Reply{200, "{}"}}, "status 404", {0}, {}, 0},
        {"401 authenticated", http::HTTPMethod::get, true, true, {Reply{401, ""}}, "sessionExpired", {0},
         {"Received 401, session expired"}, 1},
        {"403 authenticated", http::HTTPMethod::post, true, false, {Reply{403, ""}}, "sessionExpired", {0},
         {"Received 403, session expired"}, 1},
        {"401 anonymous sign-in", http::HTTPMethod::post, false, false, {Reply{401, ""}}, "status 401", {0}, {}, 0},
        // Calls that are not safe to repeat go once, unless nothing reached the server.
        {"POST 503 is sent once", http::HTTPMethod::post, true, false, {Reply{503, ""}, Reply{200, "{}"}},
         "status 503", {0}, {}, 0},
        {"POST timeout is sent once", http::HTTPMethod::delete_, true, false, {timedOut, Reply{200, "{}"}},
         "URLError -1001", {0}, {}, 0},
        {"POST refused connection is retried", http::HTTPMethod::post, true, false,
         {URLError::Code::cannotConnectToHost, Reply{200, R"({"name":"Ada"})"}}, "ok", {0, 1},
         {"retrying after URLError -1004, attempt 1"}, 0},
        {"idempotent POST 502 is retried", http::HTTPMethod::post, false, true,
         {Reply{502, ""}, Reply{200, R"({"name":"Ada"})"}}, "ok", {0, 1}, {"retrying after HTTP 502, attempt 1"}, 0},
        {"empty 204 for a decoded reply", http::HTTPMethod::get, false, true, {Reply{204, ""}}, "decoding", {0}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, counter and clock start afresh for each row, so that lines and seconds do not carry
        // over. The clock has to be replaced before the transport is built, because the transport
        // keeps the pointer it is given and must share the clock passed to spawn.
        log = fernhollowlogger::testing::CapturingLog::install();
        expiredCalls = 0;
        clock = std::make_shared<TestClock>();
        auto networking = std::make_shared<ScriptedNetworking>(c.script, clock);
        auto client = makeClient(networking);
        NamedEndpoint endpoint;
        endpoint.method = c.method;
        endpoint.requiresAuthentication = c.authenticated;
        endpoint.idempotent = c.idempotent;

        auto handle = concurrencykit::spawn(executor, client->call(endpoint), {.clock = clock});
        client.reset();  // the call does not need the client object
        drive(handle);
        // Ends the test before result() is read if drive used up its passes with the call still
        // waiting.
        ASSERT_TRUE(handle.isDone());
        // In rows that expect a failure, result() throws before the name is compared, so "Ada" is
        // checked just for the calls that succeed.
        EXPECT_EQ(outcomeOf([&] { EXPECT_EQ(handle.result().name, "Ada"); }), c.outcome);
        EXPECT_EQ(networking->secondsAtRequests(), c.requestTimes);
        EXPECT_EQ(clientLines(), c.logLines);
        EXPECT_EQ(expiredCalls, c.expiredCallbacks);
        EXPECT_TRUE(expiredOnMain);
    }
}

// The table moves the clock in whole seconds, so there a wait of 0.6 s would look the same as one
// of 1 s. Here each wait is probed one millisecond before its end and again at its end: 999 and
// 1000 ms, then 1999 and 2000 ms.
TEST_F(ClientTest, BackoffWaitsTheWholeDelayBeforeTheNextAttempt) {
    auto networking = std::make_shared<ScriptedNetworking>(
        std::vector<Step>{Reply{503, ""}, Reply{503, ""}, Reply{200, R"({"name":"Ada"})"}}, clock);
    auto handle = concurrencykit::spawn(executor, makeClient(networking)->call(NamedEndpoint{}), {.clock = clock});
    executor->runUntilIdle();
    clock->advance(std::chrono::milliseconds(999));
    executor->runUntilIdle();
    EXPECT_EQ(networking->requests().size(), 1u);
    clock->advance(std::chrono::milliseconds(1));
    executor->runUntilIdle();
    EXPECT_EQ(networking->requests().size(), 2u);
    clock->advance(std::chrono::milliseconds(1999));
    executor->runUntilIdle();
    EXPECT_EQ(networking->requests().size(), 2u);
    clock->advance(std::chrono::milliseconds(1));
    // The clock now stands at 3 s, where the third attempt gets its 200 and the call ends.
    executor->runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result().name, "Ada");
}

TEST_F(ClientTest, CancellingDuringABackoffEndsTheCallWithoutAnotherRequest) {
    auto networking = std::make_shared<ScriptedNetworking>(
        std::vector<Step>{Reply{500, ""}, Reply{500, ""}, Reply{200, "{}"}}, clock);
    auto handle = concurrencykit::spawn(executor, makeClient(networking)->call(NamedEndpoint{}), {.clock = clock});
    executor->runUntilIdle();
    // The first request went out at 0 s and failed; this second lets the retry go out and fail as
    // well.
    clock->advance(std::chrono::seconds(1));
    executor->runUntilIdle();
    ASSERT_EQ(networking->requests().size(), 2u);  // now in the 2 s wait
    handle.cancel();
    // If the cancel did not end the wait, drive would carry the clock past 3 s and a third request
    // would be recorded.
    drive(handle);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(outcomeOf([&] { handle.result(); }), "cancelled");
    EXPECT_EQ(networking->requests().size(), 2u);
}

TEST_F(ClientTest, CancelledWhileTheReplyArrivesFailsWhateverTheReply) {
    auto networking = std::make_shared<ScriptedNetworking>(std::vector<Step>{Reply{200, R"({"name":"Ada"})"}}, clock);
    // The hook runs inside perform, after the request is recorded and before the reply is
    // returned. It is on the calling task there, so currentTask() is the call itself, and the
    // client sees the cancel together with a complete, decodable 200.
    networking->onPerform = [] { concurrencykit::currentTask()->cancel(); };
    auto handle = concurrencykit::spawn(executor, makeClient(networking)->call(NamedEndpoint{}), {.clock = clock});
    drive(handle);
    EXPECT_EQ(outcomeOf([&] { handle.result(); }), "cancelled");
}

TEST_F(ClientTest, MissingTokenSendsNothingAndStartsTheCallbackOnce) {
    // With an empty script the transport would still answer 200, so a request sent by mistake
    // would not fail by itself; the check for an empty request list is what catches it.
    auto networking = std::make_shared<ScriptedNetworking>(std::vector<Step>{}, clock);
    auto client = makeClient(networking, std::nullopt);
    auto handle = concurrencykit::spawn(executor, client->call(SilentEndpoint{}), {.clock = clock});
    executor->runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(expiredCalls, 0);  // started, not awaited: it runs when the main executor does
    // The call has already ended by now, which shows that it did not wait for the callback.
    main->runUntilIdle();
    EXPECT_EQ(outcomeOf([&] { handle.result(); }), "sessionExpired");
    EXPECT_TRUE(networking->requests().empty());
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_TRUE(expiredOnMain);
    EXPECT_EQ(clientLines(), std::vector<std::string>{"Session expired or missing, re-authentication required"});
}

TEST_F(ClientTest, HeadersDefaultsAndBearerToken) {
    auto networking = std::make_shared<ScriptedNetworking>(std::vector<Step>{}, clock);
    auto client = makeClient(networking, "t0k",
                             {{"X-App-Language", "en"}, {"X-App-Version", "1.2.3"}, {"X-Platform", "macos"}});
    NamedEndpoint anonymous;  // the provider has a token, but the call does not need it
    // The empty script answers 200 with an empty body. That is enough for the two endpoints
    // without Output, but the anonymous call has a Name to decode and fails. outcomeOf takes in
    // that exception, since just the request it sent matters here.
    concurrencykit::runBlocking(client->call(SilentEndpoint{}));
    (void)outcomeOf([&] { concurrencykit::runBlocking(client->call(anonymous)); });
    concurrencykit::runBlocking(client->call(LanguageEndpoint{}));

    const auto requests = networking->requests();
    // Guards the indexing below, which relies on the requests being recorded in the order of the
    // calls.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].value("Authorization"), "Bearer t0k");
    EXPECT_EQ(requests[0].httpMethod, "POST");
    EXPECT_EQ(requests[0].url, "https://api.example.test/api/auth/sign-out");
    EXPECT_EQ(requests[0].value("x-platform"), "macos");
    EXPECT_FALSE(requests[1].value("Authorization"));
    // The endpoint's "de" wins over the default "en", while the default it did not set is still
    // added.
    EXPECT_EQ(requests[2].value("X-App-Language"), "de");
    EXPECT_EQ(requests[2].value("X-App-Version"), "1.2.3");
}

TEST_F(ClientTest, RequestThatCannotBeBuiltIsNeverSent) {
    auto networking = std::make_shared<ScriptedNetworking>(std::vector<Step>{}, clock);
    NamedEndpoint endpoint;
    // The space makes the URL invalid, so building it fails with badURL, code -1000, and no retry
    // follows.
    endpoint.path = "api/a b";
    EXPECT_EQ(outcomeOf([&] { concurrencykit::runBlocking(makeClient(networking)->call(endpoint)); }), "URLError -1000");
    EXPECT_TRUE(networking->requests().empty());
}

// The counterpart of the table's last row: the same 204 ends as "decoding" when the endpoint
// declares an Output.
TEST_F(ClientTest, EmptyReplySucceedsForACallWithoutOutput) {
    auto networking = std::make_shared<ScriptedNetworking>(std::vector<Step>{Reply{204, ""}}, clock);
    EXPECT_EQ(outcomeOf([&] { concurrencykit::runBlocking(makeClient(networking)->call(SilentEndpoint{})); }), "ok");
}

}  // namespace
}  // namespace lumora::api
