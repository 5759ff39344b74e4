#include "Telemetry/ErrorReportingClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Telemetry/ErrorReportingDsn.h"
#include "Telemetry/TelemetryTransport.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Telemetry/tests/LocalCollector.h"

namespace lumora::platform {
namespace {

using namespace std::chrono_literals;
using lumora::fernhollowlogger::testing::CapturingLog;
using testing::LocalCollector;
using testing::refusingPort;
using testing::spinUntil;
using nlohmann::json;

TEST(ErrorReportingDsnTest, ParsesProjectAddresses) {
    struct Case {
        const char* text;
        const char* envelopeUrl;
        const char* key;
    };
    const Case cases[] = {
        {"https://abc123@errors.example.com/42", "https://errors.example.com/api/42/envelope", "abc123"},
        {"http://k@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope", "k"},
        {"  https://k@host/base/path/p-1  ", "https://host/base/path/api/p-1/envelope", "k"},
        {"https://k@[::1]:8443/9/", "https://[::1]:8443/api/9/envelope", "k"},
        {"HTTPS://k:legacy-secret@Host.Example/3", "https://host.example/api/3/envelope", "k"},
    };
    for (const auto& c : cases) {
        auto parsed = ErrorReportingDsn::parse(c.text);
        ASSERT_TRUE(parsed.dsn) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.dsn->envelopeUrl(), c.envelopeUrl) << c.text;
        EXPECT_EQ(parsed.dsn->publicKey, c.key) << c.text;
    }
}

TEST(ErrorReportingDsnTest, RejectsMalformedAddressesWithoutRepeatingThem) {
    for (const char* text : {"", "   ", "not a url", "https://errors.example.com/42", "ftp://k@host/1", "https://k@/1",
                             "https://k@host", "https://k@host/", "https://k@host/4?x=1", "https://k@host/4#f",
                             "https://k@host:0/4", "https://k@host/p%20q", "https://k%0A@host/4", "https://k@host:99999/4",
                             "//k@host/4"}) {
        auto parsed = ErrorReportingDsn::parse(text);
        EXPECT_FALSE(parsed.dsn) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
        if (std::string(text).size() > 3) EXPECT_EQ(parsed.error.find(text), std::string::npos);
    }
}

class ErrorReportingClientTest : public ::testing::Test {
protected:
    std::string dsn() const { return "http://pubkey@127.0.0.1:" + std::to_string(server.port()) + "/errors/42"; }

    // Reports reach the server on the main thread's loop, which runs while
    // another thread waits in flush.
    bool flushed(const std::shared_ptr<ErrorReportingClient>& client) {
        std::atomic<bool> finished{false};
        bool done = false;
        std::thread waiter([&] {
            done = client->flush(20s);
            finished = true;
        });
        spinUntil([&] { return finished.load(); });
        waiter.join();
        return done;
    }

    std::shared_ptr<CapturingLog> log = CapturingLog::install();
    LocalCollector server;
};

TEST_F(ErrorReportingClientTest, DeliversEventsWithScopeToTheProject) {
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
        options.dsn = dsn();
        options.releaseName = "app@1.0+7";
        options.environment = "development";
        options.maxBreadcrumbs = 2;
        options.initialScope = [](ErrorReportingScope scope) {
            scope.setTag("app.version", "1.0");
            scope.setTag("platform", "linux");
            return scope;
        };
    });
    ASSERT_TRUE(client->isEnabled());
    client->setUser(ErrorReportingUser{"user-1"});
    for (const char* message : {"one", "two", "three"})
        client->addBreadcrumb({ErrorReportingLevel::warning, "Login", "error", message});

    std::string id = client->captureMessage("hello");
    EXPECT_EQ(id.size(), 32u);
    client->captureError(std::runtime_error("disk full"));
    client->captureEvent({ErrorReportingLevel::warning, "careful", std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }));

    // Two requests may be on the wire at once, so they arrive in either order.
    auto byLevel = [&](const std::string& level) -> const testing::ReceivedRequest& {
        for (const auto& request : server.requests())
            if (request.json()["item"]["level"] == level) return request;
        ADD_FAILURE() << "no " << level << " event";
        return server.requests()[0];
    };
    const auto& first = byLevel("info");
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/errors/api/42/envelope");
    EXPECT_EQ(first.headers.at("content-type"), "application/json");
    EXPECT_EQ(first.headers.at("x-lumora-error-reporting"), "key=pubkey, client=lumora-error-reporting/1");
    json envelope = first.json();
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(envelope["type"], "event");
    json item = envelope["item"];
    EXPECT_EQ(item["eventId"], id);
    EXPECT_EQ(item["message"], "hello");
    EXPECT_EQ(item["release"], "app@1.0+7");
    EXPECT_EQ(item["environment"], "development");
    EXPECT_EQ(item["tags"], (json{{"app.version", "1.0"}, {"platform", "linux"}}));
    EXPECT_EQ(item["user"], (json{{"id", "user-1"}}));
    ASSERT_EQ(item["breadcrumbs"].size(), 2u);  // the oldest went
    EXPECT_EQ(item["breadcrumbs"][0]["message"], "two");
    EXPECT_EQ(item["breadcrumbs"][1]["level"], "warning");
    EXPECT_EQ(item["breadcrumbs"][1]["category"], "Login");
    EXPECT_EQ(item["breadcrumbs"][1]["type"], "error");

    json error = byLevel("error").json()["item"];
    EXPECT_EQ(error["exception"], (json{{"type", "std::runtime_error"}, {"value", "disk full"}}));
    EXPECT_FALSE(error.contains("message"));
    json warning = byLevel("warning").json()["item"];
    EXPECT_EQ(warning["message"], "careful");
    EXPECT_TRUE(flushed(client));

    client->setUser(std::nullopt);
    client->captureMessage("anonymous");
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 4; }));
    EXPECT_FALSE(server.requests()[3].json()["item"].contains("user"));
    EXPECT_TRUE(flushed(client));
    EXPECT_EQ(client->statistics().delivered, 4u);
}

TEST_F(ErrorReportingClientTest, WithoutDsnNothingIsSentAndOneInfoLineSaysSo) {
    auto client = ErrorReportingClient::make([](ErrorReportingOptions&) {});
    EXPECT_FALSE(client->isEnabled());
    client->addBreadcrumb({ErrorReportingLevel::info, "c", "default", "kept"});
    EXPECT_EQ(client->captureMessage("m"), "");
    EXPECT_EQ(client->captureError(std::runtime_error("e")), "");
    client->startTransaction({"t", "op", TraceId::random(), SpanId::random(), std::nullopt, SampleDecision::yes})
        ->finish(SpanStatus::ok);
    EXPECT_TRUE(client->flush(0ms));
    EXPECT_EQ(client->scope().breadcrumbs.size(), 1u);
    // Nothing was queued, so nothing can be sent later either.
    const auto stats = client->statistics();
    EXPECT_EQ(stats.queued + stats.inDelivery + stats.delivered + stats.failed + stats.dropped, 0u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(log->lines(), std::vector<std::string>{"ErrorReporting: error reporting is off: no DSN is configured"});
    EXPECT_EQ(log->count(lumora::fernhollowlogger::LogLevel::info), 1u);
}

TEST_F(ErrorReportingClientTest, MalformedDsnDisablesWithOneWarningThatHidesTheKey) {
    auto client = ErrorReportingClient::make([](ErrorReportingOptions& options) { options.dsn = "https://secretkey@/"; });
    EXPECT_FALSE(client->isEnabled());
    EXPECT_EQ(client->captureMessage("m"), "");
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("malformed"), std::string::npos);
    EXPECT_EQ(lines[0].find("secretkey"), std::string::npos);
}

TEST_F(ErrorReportingClientTest, FullQueueDropsTheOldestReportWithoutBlocking) {
    server.hold();
    auto transport = TelemetryTransport::make({.queueCapacity = 2, .maxConcurrentRequests = 1});
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
        options.dsn = dsn();
        options.transport = transport;
    });
    client->captureMessage("A");
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    for (const char* message : {"B", "C", "D"}) client->captureMessage(message);
    ASSERT_TRUE(spinUntil([&] { return client->statistics().dropped == 1; }));

    server.release();
    ASSERT_TRUE(flushed(client));
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }));
    std::vector<std::string> messages;
    for (const auto& request : server.requests()) messages.push_back(request.json()["item"]["message"]);
    EXPECT_EQ(messages, (std::vector<std::string>{"A", "C", "D"}));
}

TEST_F(ErrorReportingClientTest, ServerFailuresAreCountedAndWarnedOnce) {
    server.respondWith(500);
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) { options.dsn = dsn(); });
    client->captureMessage("1");
    client->captureMessage("2");
    ASSERT_TRUE(flushed(client));
    EXPECT_EQ(client->statistics().failed, 2u);

    auto refused = ErrorReportingClient::make([](ErrorReportingOptions& options) {
        options.dsn = "http://k@127.0.0.1:" + std::to_string(refusingPort()) + "/1";
    });
    refused->captureMessage("3");
    ASSERT_TRUE(flushed(refused));
    EXPECT_EQ(refused->statistics().failed, 1u);

    std::size_t warnings = 0;
    for (const auto& line : log->lines())
        if (line.find("ErrorReporting: error reports are not being delivered") == 0) ++warnings;
    EXPECT_EQ(warnings, 2u);  // one per client, not one per report

    server.respondWith(200);
    client->captureMessage("4");
    ASSERT_TRUE(flushed(client));
    EXPECT_EQ(client->statistics().delivered, 1u);
}

TEST_F(ErrorReportingClientTest, DiagnosticLevelSilencesTheClientsOwnWarnings) {
    server.respondWith(500);
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
        options.dsn = dsn();
        options.diagnosticLevel = ErrorReportingLevel::error;
    });
    client->captureMessage("1");
    ASSERT_TRUE(flushed(client));
    for (const auto& line : log->lines()) EXPECT_NE(line.rfind("ErrorReporting:", 0), 0u) << line;
}

TEST_F(ErrorReportingClientTest, EventSampleRateZeroSendsNothing) {
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
        options.dsn = dsn();
        options.sampleRate = 0.0;
    });
    EXPECT_EQ(client->captureMessage("m"), "");
    EXPECT_EQ(client->statistics().dropped, 1u);
}

TEST_F(ErrorReportingClientTest, SampledTransactionIsDeliveredWithItsFinishedSpans) {
    auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
        options.dsn = dsn();
        options.tracesSampleRate = 1.0;
        options.initialScope = [](ErrorReportingScope scope) {
            scope.setTag("platform", "linux");
            return scope;
        };
    });
    auto trace = *TraceId::fromHex("0123456789ABCDEF0123456789abcdef");
    auto parent = *SpanId::fromHex("00000000000000AA");
    auto root = client->startTransaction({"reply", "voice.turn", trace, SpanId::random(), parent});
    EXPECT_EQ(root->sampled(), SampleDecision::yes);
    root->setTag("turn", "3");
    root->setMeasurement("latency", 12.5);
    auto child = root->startChild("tts", "speak");
    child->setData("bytes", 2048);
    auto grandchild = child->startChild("decode", "opus");
    grandchild->finish(SpanStatus::cancelled);
    child->finish(SpanStatus::ok);
    auto late = root->startChild("late", "after the end");
    root->finish(SpanStatus::internalError);
    late->finish(SpanStatus::ok);
    root->finish(SpanStatus::ok);  // a second finish changes nothing

    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    json envelope = server.requests()[0].json();
    EXPECT_EQ(envelope["type"], "transaction");
    json item = envelope["item"];
    EXPECT_EQ(item["name"], "reply");
    EXPECT_EQ(item["op"], "voice.turn");
    EXPECT_EQ(item["traceId"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(item["parentSpanId"], "00000000000000aa");
    EXPECT_EQ(item["status"], "internal_error");
    EXPECT_EQ(item["tags"], (json{{"platform", "linux"}, {"turn", "3"}}));
    EXPECT_EQ(item["measurements"], (json{{"latency", {{"value", 12.5}}}}));
    ASSERT_EQ(item["spans"].size(), 2u);
    EXPECT_EQ(item["spans"][0]["op"], "decode");
    EXPECT_EQ(item["spans"][0]["status"], "cancelled");
    EXPECT_EQ(item["spans"][0]["parentSpanId"], child->spanId().hex());
    EXPECT_EQ(item["spans"][1]["description"], "speak");
    EXPECT_EQ(item["spans"][1]["data"], (json{{"bytes", 2048.0}}));
    EXPECT_EQ(item["spans"][1]["parentSpanId"], root->spanId().hex());
    // Everything captured has been answered: the second finish sent nothing.
    ASSERT_TRUE(flushed(client));
    EXPECT_EQ(client->statistics().delivered, 1u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ErrorReportingClientTest, SamplingDecisionFollowsParentThenRate) {
    struct Case {
        std::optional<double> rate;
        SampleDecision parent;
        SampleDecision expected;
    };
    const Case cases[] = {
        {1.0, SampleDecision::undecided, SampleDecision::yes},
        {0.0, SampleDecision::undecided, SampleDecision::no},
        {std::nullopt, SampleDecision::undecided, SampleDecision::no},
        {0.0, SampleDecision::yes, SampleDecision::yes},
        {1.0, SampleDecision::no, SampleDecision::no},
    };
    for (const auto& c : cases) {
        auto client = ErrorReportingClient::make([&](ErrorReportingOptions& options) {
            options.dsn = dsn();
            options.tracesSampleRate = c.rate;
        });
        auto span = client->startTransaction({"t", "op", TraceId::random(), SpanId::random(), std::nullopt, c.parent});
        EXPECT_EQ(span->sampled(), c.expected);
        span->finish(SpanStatus::ok);
        ASSERT_TRUE(flushed(client));
    }
    // Only the two sampled transactions were sent (each client was flushed).
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ErrorReportingClientTest, StartRecordsOptionsAndInstallsTheClientProcessWide) {
    auto client = ErrorReportingClient::start([](ErrorReportingOptions& options) {
        options.configureProfiling = [](ErrorReportingProfilingOptions& profiling) {
            profiling.sessionSampleRate = 0.25f;
            profiling.lifecycle = ErrorReportingProfileLifecycle::trace;
        };
        options.enableMetricKit = true;
    });
    EXPECT_EQ(ErrorReportingClient::current(), client);
    EXPECT_EQ(client->profilingOptions().sessionSampleRate, 0.25f);
    EXPECT_EQ(client->profilingOptions().lifecycle, ErrorReportingProfileLifecycle::trace);
    EXPECT_TRUE(client->options().enableMetricKit);
}

}  // namespace
}  // namespace lumora::platform
