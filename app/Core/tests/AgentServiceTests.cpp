/*
 * Checks how AgentService names and replaces character connections, and how AgentSubscription
 * turns failures and server closes into reconnect decisions and log lines. The decision rules are
 * tested as plain tables, without a connection. The service tests use a token provider that always
 * fails with status 403, so a connection ends during minting and no socket is opened. Connections
 * run on their own executor while state callbacks are collected in the fixture, so a test has to
 * call waitUntilEnded before it reads the counters.
 */
#include "Core/Agent/AgentService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "API/Client.h"
#include "API/InvalidStatusCodeError.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "WebSocket/URLSessionWebSocket.h"

using namespace lumora::core;
using lumora::cloudflareagents::AgentReconnectAction;
using lumora::cloudflareagents::AgentRPCError;
using lumora::concurrencykit::Task;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::CapturingLog;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using Refusal = lumora::websocket::URLSessionWebSocket::Failure;

TEST(AgentService, KeysTellEveryPairApartAndInstanceNamesEncodeEachPart) {
    // The leading number is the length of the first part: "a/b" has three characters, giving
    // "3:a/b:x:y". It fixes where the first part ends, whatever colons follow.
    EXPECT_EQ(AgentService::key("a/b", "x:y"), "3:a/b:x:y");
    // Joined by ":" alone, these pairs would share "a:b:c".
    EXPECT_NE(AgentService::key("a:b", "c"), AgentService::key("a", "b:c"));
    EXPECT_NE(AgentService::key("", "1:"), AgentService::key("1:", ""));
    const struct {
        const char* user;
        const char* character;
        const char* instance;
    } cases[] = {
        {"a/b", "x:y", "a%2Fb:x%3Ay"},
        {"u?1#2", "c 3", "u%3F1%232:c%203"},
        {"!$&'()*+,-.;=@_~", "Az09", "!$&'()*+,-.;=@_~:Az09"},
        {"\xC3\xA9", "%", "%C3%A9:%25"},
    };
    // Each part is percent-encoded before the two are joined by ":", so a colon inside a part
    // becomes %3A and cannot pass for the separator. Text outside ASCII is encoded byte by byte
    // from its UTF-8 form.
    for (const auto& c : cases) EXPECT_EQ(AgentService::instanceName(c.user, c.character), c.instance) << c.user;
}

TEST(AgentSubscription, ConnectionFailuresFollowTheirRule) {
    // Builds a refused handshake carrying the given status, or one with no HTTP response at all
    // when the status is nullopt.
    const auto refused = [](std::optional<int> status) {
        std::optional<lumora::http::HTTPURLResponse> response;
        if (status) response = lumora::http::HTTPURLResponse{*status, "https://agents.test/", {}};
        return std::make_exception_ptr(Refusal::connectionRefused(response, nullptr));
    };
    const struct {
        const char* what;
        std::exception_ptr failure;
        AgentReconnectAction action;
        LogLevel level;
        // Only the start of the expected message, so the error text that may follow it is left
        // open.
        std::string line;
    } cases[] = {
        {"401", refused(401), AgentReconnectAction::refreshQuery, LogLevel::warning, "Handshake unauthorized — re-minting"},
        {"403", refused(403), AgentReconnectAction::stop, LogLevel::error, "Permanent failure — stopping: "},
        {"500", refused(500), AgentReconnectAction::retry, LogLevel::warning, "Agent connection error: "},
        {"no response", refused(std::nullopt), AgentReconnectAction::retry, LogLevel::warning, "Agent connection error: "},
        {"session expired", std::make_exception_ptr(lumora::api::Client::Failure(lumora::api::Client::Failure::Kind::sessionExpired)),
         AgentReconnectAction::stop, LogLevel::warning, "Session expired during mint — stopping; will restart on re-auth"},
        {"mint 403", std::make_exception_ptr(lumora::api::InvalidStatusCodeError(403)), AgentReconnectAction::stop, LogLevel::error,
         "Permanent failure — stopping: Unexpected HTTP status 403"},
        {"mint 500", std::make_exception_ptr(lumora::api::InvalidStatusCodeError(500)), AgentReconnectAction::retry,
         LogLevel::warning, "Agent connection error: Unexpected HTTP status 500"},
        {"not connected", std::make_exception_ptr(Refusal::notConnected()), AgentReconnectAction::retry, LogLevel::warning,
         "Agent connection error: "},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), AgentReconnectAction::retry, LogLevel::warning,
         "Agent connection error: boom"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that the check for exactly one entry counts this case's
        // logging alone.
        ScopedCapturingLog log;
        EXPECT_EQ(AgentSubscription::errorAction(c.failure), c.action) << c.what;
        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), 1U) << c.what;
        EXPECT_EQ(entries[0].level, c.level) << c.what;
        EXPECT_EQ(entries[0].category, "agent-ws");
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        EXPECT_EQ(entries[0].message.rfind(c.line, 0), 0U) << entries[0].message;
    }
}

TEST(AgentSubscription, ServerClosesFollowTheirRule) {
    const struct {
        // nullopt is a close that came without a code; it is retried just like 1006.
        std::optional<std::int64_t> code;
        AgentReconnectAction action;
        // Complete lines including the category. An empty list means the close must be decided
        // without logging.
        std::vector<std::string> lines;
    } cases[] = {
        {std::nullopt, AgentReconnectAction::retry, {}},
        {1000, AgentReconnectAction::stop, {"agent-ws: Server closed (1000) — staying closed"}},
        {4001, AgentReconnectAction::refreshQuery, {}},
        {4003, AgentReconnectAction::stop, {"agent-ws: 4003 Forbidden — stopping"}},
        {1006, AgentReconnectAction::retry, {}},
    };
    for (const auto& c : cases) {
        ScopedCapturingLog log;
        EXPECT_EQ(AgentSubscription::closeAction(c.code), c.action);
        EXPECT_EQ(log->lines(), c.lines);
    }
}

namespace {

struct AgentServiceTest : lumora::core::testing::MainThreadTest {
    std::vector<std::optional<CharacterControllerState>> states;
    // Atomic because the token provider runs on the connection's executor while the test thread
    // reads the count.
    std::atomic<int> mints{0};
    std::atomic<int> sockets{0};
    std::shared_ptr<AgentService> service;

    void SetUp() override {
        MainThreadTest::SetUp();
        service = AgentService::make(
            "https://agents.test", [this](const auto& state) { states.push_back(state); }, [] {},
            [this](const std::string&) {
                // Counts attempts to open a socket. The null result is never used in these tests,
                // as minting fails first.
                ++sockets;
                return std::shared_ptr<lumora::websocket::WebSocket>();
            });
    }
    // A token the backend refuses for good: the connection stops at its first attempt.
    AgentService::TokenProvider refusedToken() {
        return [this]() -> Task<std::string> {
            ++mints;
            throw lumora::api::InvalidStatusCodeError(403);
            // Never reached, but its presence makes the lambda a coroutine. Without it the
            // exception would leave the call itself instead of arriving through the Task.
            co_return std::string();
        };
    }
    // Runs main-thread jobs until the connection (on its own executor) has ended.
    void waitUntilEnded() {
        // The deadline only bounds the wait. Running out of time is not reported here; it shows up
        // in the assertions the caller makes afterwards.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            main->runUntilIdle();
            const auto connection = service->character().connection();
            if (connection && lumora::concurrencykit::runBlocking(connection->isStopped())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Runs main-thread jobs that were queued between the last pump and the moment the
        // connection stopped.
        main->runUntilIdle();
    }
};

}  // namespace

TEST_F(AgentServiceTest, ReportingWithoutAConnectionFailsAtOnce) {
    try {
        run(service->reportCharacterVisualState({}));
        FAIL() << "reported without a connection";
    } catch (const AgentRPCError& error) {
        EXPECT_EQ(error, AgentRPCError::notConnected());
    }
    service->disconnectCharacter();  // idle: still a teardown
    EXPECT_EQ(states, (std::vector<std::optional<CharacterControllerState>>{std::nullopt}));
}

TEST_F(AgentServiceTest, TheSamePairKeepsItsConnectionAndAnotherOneTearsItDown) {
    ScopedCapturingLog log(LogLevel::error);
    service->connectCharacter("user", "c1", refusedToken());
    EXPECT_EQ(service->character().key(), "4:user:c1");
    waitUntilEnded();
    EXPECT_EQ(mints.load(), 1);
    // The failed mint comes before any socket is created, so the factory must not have been
    // called.
    EXPECT_EQ(sockets.load(), 0);
    EXPECT_EQ(log->lines(), std::vector<std::string>{"agent-ws: Permanent failure — stopping: Unexpected HTTP status 403"});
    EXPECT_EQ(states, (std::vector<std::optional<CharacterControllerState>>{std::nullopt}));  // the first connect's stop

    // Ended by its own rule: the same selection changes nothing.
    const auto ended = service->character().connection();
    service->connectCharacter("user", "c1", refusedToken());
    EXPECT_EQ(service->character().connection(), ended);
    // Still the single entry from the first connect: repeating the pair reports no further
    // teardown.
    EXPECT_EQ(states.size(), 1U);
    try {
        // The call hops to the connection's own executor.
        lumora::concurrencykit::runBlocking(service->reportCharacterVisualState({}));
        FAIL() << "reported over an ended connection";
    } catch (const AgentRPCError&) {
    }

    // Another character: one teardown, then a new connection.
    service->connectCharacter("user", "c2", refusedToken());
    // Checked before the main queue is pumped, so the teardown must be reported within
    // connectCharacter itself.
    EXPECT_EQ(states, (std::vector<std::optional<CharacterControllerState>>{std::nullopt, std::nullopt}));
    EXPECT_NE(service->character().connection(), ended);
    waitUntilEnded();
    EXPECT_EQ(mints.load(), 2);

    service->disconnectCharacter();
    main->runUntilIdle();
    EXPECT_FALSE(service->character().key());
    EXPECT_FALSE(service->character().connection());
    // One entry from each connect that changed the pair, and one from the disconnect.
    EXPECT_EQ(states.size(), 3U);
}

TEST_F(AgentServiceTest, PairsThatJoinToTheSameTextAreStillTwoCharacters) {
    ScopedCapturingLog log(LogLevel::error);
    // Both pairs join to "a:b:c", but their keys are "3:a:b:c" and "1:a:b:c", so the second
    // connect must replace the first connection.
    service->connectCharacter("a:b", "c", refusedToken());
    waitUntilEnded();
    const auto first = service->character().connection();
    service->connectCharacter("a", "b:c", refusedToken());
    EXPECT_NE(service->character().connection(), first);
    waitUntilEnded();
    EXPECT_EQ(mints.load(), 2);
    EXPECT_EQ(states.size(), 2U) << "the first pair's connection was torn down";
}
