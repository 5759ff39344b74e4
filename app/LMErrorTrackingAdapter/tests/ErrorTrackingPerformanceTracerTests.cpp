/*
 * Checks the tracer end to end: each fixture test starts and finishes transactions, lets the
 * client deliver them to a local HTTP collector, and reads back the JSON that arrived. The first
 * two tests need no collector, since they call the static header parser and trace-id derivation
 * directly. The tracer is never handed a client, so installing another one with a different sample
 * rate changes sampling while the tracer keeps what it remembers. Assertions on delivered items
 * first wait for the client to flush, because sending is asynchronous.
 */
#include "LMErrorTrackingAdapter/ErrorTrackingPerformanceTracer.h"

#include <gtest/gtest.h>

#include <thread>

#include "LMErrorTrackingAdapter/tests/ErrorTrackingTestSupport.h"

namespace lumora::lmerrortrackingadapter {
namespace {

using analytics::TraceStatus;
using platform::SampleDecision;
using testing::LocalCollector;
using testing::received;
using Tracer = ErrorTrackingPerformanceTracer;
using nlohmann::json;

constexpr const char* kTrace = "4bf92f3577b34da6a3ce929d0e0e4736";
constexpr const char* kParent = "00f067aa0ba902b7";

// The header is trace id, span id and an optional decision, joined by dashes. Hex digits are
// lowered, and empty pieces from leading, trailing or doubled dashes are dropped before the pieces
// are counted. A decision other than 0 or 1 leaves the trace valid but undecided, while a wrong
// length, a non-hex digit or a wrong number of pieces rejects the whole header.
TEST(TraceHeaderTest, ParsesPiecesAndDecision) {
    struct Case {
        std::string header;
        std::optional<Tracer::RemoteTrace> expected;
    };
    // Mixed case on purpose: the expected values are lower case, so each accepted row also checks
    // the lowering. Characters 0 to 31 are the trace id, 32 is the dash and 33 onwards the span
    // id, which the substr calls below rely on.
    const std::string mixed = "4BF92F3577B34DA6a3ce929d0e0e4736-00F067AA0BA902B7";
    const Tracer::RemoteTrace lowered{kTrace, kParent, std::nullopt};
    auto with = [&](std::optional<SampleDecision> decision) {
        auto trace = lowered;
        trace.sampled = decision;
        return trace;
    };
    const Case cases[] = {
        {mixed + "-1", with(SampleDecision::yes)},
        {mixed + "-0", with(SampleDecision::no)},
        {mixed + "-2", with(std::nullopt)},
        {mixed, with(std::nullopt)},
        {"-" + mixed + "-1-", with(SampleDecision::yes)},
        {mixed.substr(0, 32) + "--" + mixed.substr(33) + "-1", with(SampleDecision::yes)},
        {mixed.substr(1) + "-1", std::nullopt},                        // 31-digit trace id
        {"4bf92f3577b34da6a3ce929d0e0e473g-00f067aa0ba902b7", std::nullopt},  // not hexadecimal
        {mixed + "-1-extra", std::nullopt},                            // four pieces
        {mixed.substr(0, 32), std::nullopt},                           // one piece
        {"", std::nullopt},
        {"----", std::nullopt},
        {std::string(kTrace) + "-" + std::string(kParent) + "0-1", std::nullopt},  // 17-digit span id
    };
    for (const auto& c : cases) EXPECT_EQ(Tracer::parseTraceHeader(c.header), c.expected) << c.header;
}

TEST(TraceHeaderTest, DerivedTraceIdIsTheVersion3LayoutOfTheMD5) {
    // The plain MD5 of "abc" is 900150983cd24fb0d6963f7d28e17f72. The version nibble turns 4f into
    // 3f, and the variant bits turn d6 into 96; the other digits stay as they were.
    EXPECT_EQ(Tracer::derivedTraceId("abc"), "900150983cd23fb096963f7d28e17f72");
    EXPECT_EQ(Tracer::derivedTraceId("conversation-7"), Tracer::derivedTraceId("conversation-7"));
    EXPECT_NE(Tracer::derivedTraceId("conversation-7"), Tracer::derivedTraceId("conversation-8"));
    EXPECT_EQ(Tracer::derivedTraceId("").size(), 32u);
}

// Gives each test its own collector, a client sampling at 1.0 and a fresh tracer, so open
// transactions, registered headers and remembered decisions do not leak from one test to the next.
class ErrorTrackingPerformanceTracerTest : public ::testing::Test {
protected:
    // The sampled transactions that reached the collector once everything settled, by name.
    std::vector<json> delivered(const std::string& name) {
        // Without this wait an empty result would prove nothing, as the item might still be on its
        // way. It settles the client the fixture holds at that moment, which matters in tests that
        // replace it.
        EXPECT_TRUE(testing::settle(client));
        std::vector<json> matching;
        for (auto& item : received(server, "transaction"))
            if (item["name"] == name) matching.push_back(item);
        return matching;
    }
    // Expects exactly one delivery under the name. With none it returns a null JSON value, so the
    // caller's field comparisons fail normally instead of indexing an empty vector.
    json only(const std::string& name) {
        auto items = delivered(name);
        EXPECT_EQ(items.size(), 1u) << name;
        return items.empty() ? json() : items[0];
    }
    // Uses one string as both the id and the display name; the group decides the trace id and the
    // sampling decision.
    void startAndFinish(const std::string& name, const std::string& group) {
        tracer.startTransaction(name, name, "test", group);
        tracer.finishTransaction(name, TraceStatus::ok);
    }

    // Order matters: the client's initializer reads the collector's port, so the collector must be
    // built first. Destruction runs in reverse, so the collector outlives the tracer and the
    // fixture's hold on the client.
    LocalCollector server;
    std::shared_ptr<platform::ErrorReportingClient> client = testing::startLocalClient(server, 1.0);
    Tracer tracer;
};

// Follows one transaction with nested spans through to the delivered JSON. The tag, measurement
// and spans are addressed by the ids given at start, not by display names.
TEST_F(ErrorTrackingPerformanceTracerTest, TransactionCarriesTagsMeasurementsAndSpans) {
    tracer.startTransaction("turn", "voice turn", "voice.turn", "conversation-1");
    tracer.setTag("turn", "model", "small");
    tracer.setMeasurement("turn", "latency_ms", 420.0);
    tracer.startSpan("turn", "tts", "tts", "speak reply");
    tracer.startSpan("tts", "decode", "decode", "opus");  // a span as parent
    tracer.setSpanData("decode", "frames", 12);
    tracer.finishSpan("decode", TraceStatus::failed);
    tracer.finishSpan("tts", TraceStatus::ok);
    tracer.startSpan("nobody", "orphan", "x", "y");  // parent not open: nothing
    tracer.finishTransaction("turn", TraceStatus::ok);

    json item = only("voice turn");
    EXPECT_EQ(item["op"], "voice.turn");
    EXPECT_EQ(item["status"], "ok");
    EXPECT_EQ(item["traceId"], Tracer::derivedTraceId("conversation-1"));
    // The trace id was derived from the group and no remote header was registered, so there is no
    // parent span to name.
    EXPECT_FALSE(item.contains("parentSpanId"));
    EXPECT_EQ(item["tags"]["model"], "small");
    EXPECT_EQ(item["measurements"]["latency_ms"]["value"], 420.0);
    // Stops the test on a mismatch, because the lines below index both spans. The orphan must not
    // be counted.
    ASSERT_EQ(item["spans"].size(), 2u);
    // Spans are listed in the order they finished, not started: decode ended before tts, so it
    // comes first although tts was opened earlier.
    EXPECT_EQ(item["spans"][0]["op"], "decode");
    EXPECT_EQ(item["spans"][0]["status"], "internal_error");
    EXPECT_EQ(item["spans"][0]["data"]["frames"], 12.0);
    EXPECT_EQ(item["spans"][1]["description"], "speak reply");
    // The links form a chain: decode points to tts, and tts points to the transaction's own span.
    EXPECT_EQ(item["spans"][0]["parentSpanId"], item["spans"][1]["spanId"]);
    EXPECT_EQ(item["spans"][1]["parentSpanId"], item["spanId"]);
}

TEST_F(ErrorTrackingPerformanceTracerTest, OperationsOnIdsThatAreNotOpenDoNothing) {
    tracer.setTag("ghost", "k", "v");
    tracer.setMeasurement("ghost", "m", 1);
    tracer.finishTransaction("ghost", TraceStatus::ok);
    tracer.cancelTransaction("ghost");
    tracer.setSpanData("ghost", "k", 1);
    tracer.finishSpan("ghost", TraceStatus::ok);

    tracer.startTransaction("t", "t", "op", "g");
    tracer.finishTransaction("t", TraceStatus::cancelled);
    tracer.finishTransaction("t", TraceStatus::ok);  // no longer open
    json item = only("t");
    EXPECT_EQ(item["status"], "cancelled");
    // One request in total shows that the calls on "ghost" sent nothing and that the second finish
    // did not send "t" again.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ErrorTrackingPerformanceTracerTest, RegisteredHeaderContinuesTheRemoteTrace) {
    tracer.registerRemoteTrace("conversation-9", std::string(kTrace) + "-" + kParent + "-1");
    tracer.registerRemoteTrace("conversation-9", "garbage");  // ignored: the registration stays
    tracer.startTransaction("a", "a", "op", "conversation-9");
    tracer.finishTransaction("a", TraceStatus::ok);
    tracer.startTransaction("b", "b", "op", "conversation-9");  // not consumed by the first start
    tracer.finishTransaction("b", TraceStatus::ok);
    for (const char* name : {"a", "b"}) {
        json item = only(name);
        EXPECT_EQ(item["traceId"], kTrace) << name;
        EXPECT_EQ(item["parentSpanId"], kParent) << name;
    }
}

TEST_F(ErrorTrackingPerformanceTracerTest, RemoteTracesKeepTheSixteenNewestIds) {
    // Builds a distinct trace id per index as 32 zero-padded hex digits, so header(0) ends in 1
    // and header(100) ends in 65. The buffer has one more byte for the terminator. No decision is
    // included, so sampling falls to the client's rate of 1.0.
    auto header = [](int i) {
        char trace[33];
        std::snprintf(trace, sizeof trace, "%032x", i + 1);
        return std::string(trace) + "-" + kParent;
    };
    for (int i = 0; i < 16; ++i) tracer.registerRemoteTrace("r" + std::to_string(i), header(i));
    tracer.registerRemoteTrace("r1", header(100));  // replaces r1 in place, evicts nothing
    // Using r0 here does not make it newer: it is still the one dropped by the next new id. Age
    // counts from registration, not from last use.
    startAndFinish("r0", "r0");
    EXPECT_EQ(only("r0")["traceId"], header(0).substr(0, 32));

    tracer.registerRemoteTrace("r16", header(16));  // the seventeenth id evicts r0
    startAndFinish("r0-again", "r0");
    startAndFinish("r1", "r1");
    startAndFinish("r16", "r16");
    // With its registration gone, r0 falls back to the id derived from the group name, as if no
    // header had been seen.
    EXPECT_EQ(only("r0-again")["traceId"], Tracer::derivedTraceId("r0"));
    EXPECT_EQ(only("r1")["traceId"], header(100).substr(0, 32));
    EXPECT_EQ(only("r16")["traceId"], header(16).substr(0, 32));
}

// Ten transactions may be open at once. Starting tx10 closes tx0, which is delivered with the
// failed status, while tx1 stays open and is sent only when finished.
TEST_F(ErrorTrackingPerformanceTracerTest, EleventhTransactionEvictsTheOldestAsFailed) {
    for (int i = 0; i < 10; ++i) {
        tracer.startTransaction("tx" + std::to_string(i), "tx" + std::to_string(i), "op", "g");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // distinct start dates
    }
    tracer.startTransaction("tx10", "tx10", "op", "g");
    EXPECT_EQ(only("tx0")["status"], "internal_error");
    EXPECT_TRUE(delivered("tx1").empty());
    tracer.finishTransaction("tx1", TraceStatus::ok);  // still open
    EXPECT_EQ(only("tx1")["status"], "ok");
}

// Both transactions share the id "turn" and differ in name, so the finish call reaches only the
// second one.
TEST_F(ErrorTrackingPerformanceTracerTest, RestartingAnOpenIdCancelsTheOldTransaction) {
    tracer.startTransaction("turn", "first", "op", "g");
    tracer.startTransaction("turn", "second", "op", "g");
    EXPECT_EQ(only("first")["status"], "cancelled");
    tracer.finishTransaction("turn", TraceStatus::ok);
    EXPECT_EQ(only("second")["status"], "ok");
}

// The replaced span is not lost: it is closed as cancelled at the restart, which puts it ahead of
// its successor in the list.
TEST_F(ErrorTrackingPerformanceTracerTest, RestartingAnOpenSpanIdCancelsTheOldSpan) {
    tracer.startTransaction("t", "t", "op", "g");
    tracer.startSpan("t", "s", "first", "");
    tracer.startSpan("t", "s", "second", "");
    tracer.finishSpan("s", TraceStatus::ok);
    tracer.finishTransaction("t", TraceStatus::ok);
    json spans = only("t")["spans"];
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0]["op"], "first");
    EXPECT_EQ(spans[0]["status"], "cancelled");
    EXPECT_EQ(spans[1]["op"], "second");
    EXPECT_EQ(spans[1]["status"], "ok");
}

TEST_F(ErrorTrackingPerformanceTracerTest, TraceGroupKeepsItsFirstSamplingDecision) {
    client = testing::startLocalClient(server, 0.0);  // the first decision is "no"
    startAndFinish("first", "conversation-3");
    client = testing::startLocalClient(server, 1.0);  // new groups are now sampled
    startAndFinish("second", "conversation-3");     // inherits "no"
    // The control case: a group without a stored decision follows the new client's rate, so the
    // absence of "second" comes from the remembered "no".
    startAndFinish("other", "conversation-4");
    EXPECT_TRUE(delivered("first").empty());
    EXPECT_TRUE(delivered("second").empty());
    EXPECT_EQ(only("other")["traceId"], Tracer::derivedTraceId("conversation-4"));
}

// The remote trace id serves as the key for the stored decision. All three transactions share that
// id, so only the explicit "-1" can explain why the third is delivered.
TEST_F(ErrorTrackingPerformanceTracerTest, HeaderWithoutDecisionUsesTheStoredOne) {
    tracer.registerRemoteTrace("call", std::string(kTrace) + "-" + kParent);
    client = testing::startLocalClient(server, 0.0);
    startAndFinish("first", "call");  // stores "no" for the remote trace id
    client = testing::startLocalClient(server, 1.0);
    startAndFinish("second", "call");
    EXPECT_TRUE(delivered("second").empty());

    tracer.registerRemoteTrace("call", std::string(kTrace) + "-" + kParent + "-1");  // an explicit decision wins
    startAndFinish("third", "call");
    EXPECT_EQ(only("third")["traceId"], kTrace);
}

TEST_F(ErrorTrackingPerformanceTracerTest, RememberedDecisionsAreBounded) {
    client = testing::startLocalClient(server, 0.0);
    startAndFinish("old", "group-old");  // "no", remembered
    client = testing::startLocalClient(server, 1.0);
    // With a limit of N, group-old plus these N - 1 groups fill the store exactly, so nothing is
    // dropped yet.
    for (std::size_t i = 0; i < Tracer::kMaxSampledTraceGroups - 1; ++i) startAndFinish("fill", "group-" + std::to_string(i));
    startAndFinish("still-remembered", "group-old");
    EXPECT_TRUE(delivered("still-remembered").empty());

    startAndFinish("fill", "group-last");  // one more group pushes the oldest decision out
    // The lookup by "still-remembered" did not renew group-old, so it was the entry dropped. A
    // fresh decision is now made at rate 1.0, and the transaction is sent under the same derived
    // trace id.
    startAndFinish("forgotten", "group-old");
    EXPECT_EQ(only("forgotten")["traceId"], Tracer::derivedTraceId("group-old"));
}

// Ids carry the thread number, so threads never finish each other's transactions, but they share
// the groups and the registrations. Twenty registered ids against room for sixteen keep eviction
// running during the starts.
TEST_F(ErrorTrackingPerformanceTracerTest, ConcurrentCallersDoNotCorruptState) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                std::string id = "t" + std::to_string(t) + "-" + std::to_string(i % 7);
                tracer.startTransaction(id, "concurrent", "op", "g" + std::to_string(i % 3));
                tracer.registerRemoteTrace("g" + std::to_string(i % 20), std::string(kTrace) + "-" + kParent + "-1");
                tracer.startSpan(id, id + "s", "op", "d");
                tracer.setSpanData(id + "s", "k", i);
                tracer.finishSpan(id + "s", TraceStatus::ok);
                tracer.finishTransaction(id, TraceStatus::ok);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // No count is checked; the test passes if the calls complete and the client can still flush.
    EXPECT_TRUE(testing::settle(client));
}

}  // namespace
}  // namespace lumora::lmerrortrackingadapter
