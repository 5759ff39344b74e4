/*
 * Pins down the channel's values and frame classification, mostly with tables of input and
 * expected result run through one loop each. The endpoint, back-off and RPC tests call the records
 * directly, while the frame test goes through the whole decoder with a small state type defined
 * here. No test shares state with another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "CloudflareAgents/AgentFrame.h"
#include "CloudflareAgents/AgentRecords.h"

namespace lumora::cloudflareagents {
namespace {

using nlohmann::json;

// The least a State needs for these tests: equality for the frame comparison and a `from_json` in
// its own namespace, where the JSON library finds it by argument lookup.
struct CounterState {
    int count = 0;
    bool operator==(const CounterState&) const = default;
};
void from_json(const json& j, CounterState& state) {
    // A state without a usable "count" throws a DecodingError here, which the frame decoder turns
    // into `ignored`.
    state.count = platform::decodeField<int>(j, "count");
}
using Frame = AgentFrame<CounterState>;

TEST(AgentEndpoint, BuildsTheInstanceURL) {
    const AgentEndpoint endpoint{"account-agent", "user%201"};
    struct Case {
        const char* base;
        std::map<std::string, std::string> query;
        bool developerBuild;
        std::optional<std::string> expected;
    };
    // The first two rows differ only in the developer flag, which decides between a "ws" URL and
    // none. The base's path and query are dropped, but its port and fragment survive. Upper-case
    // "HTTP", "ws" and a missing scheme all end as "wss". In the row with three query entries the
    // caller's "_pk" is left out, "a" comes before "b", and the space and ampersand of "1 &"
    // become %20 and %26.
    const Case cases[] = {
        {"http://localhost:8787/api?x=1", {{"token", "t"}}, true,
         "ws://localhost:8787/agents/account-agent/user%201?_pk=PK&token=t"},
        {"http://localhost:8787/api?x=1", {{"token", "t"}}, false, std::nullopt},
        {"https://agents.example.com/api#f", {}, false, "wss://agents.example.com/agents/account-agent/user%201?_pk=PK#f"},
        {"HTTP://agents.example.com", {}, false, "wss://agents.example.com/agents/account-agent/user%201?_pk=PK"},
        {"ws://agents.example.com", {}, false, "wss://agents.example.com/agents/account-agent/user%201?_pk=PK"},
        {"//agents.example.com", {}, false, "wss://agents.example.com/agents/account-agent/user%201?_pk=PK"},
        {"https://agents.example.com", {{"b", "2"}, {"a", "1 &"}, {"_pk", "evil"}}, false,
         "wss://agents.example.com/agents/account-agent/user%201?_pk=PK&a=1%20%26&b=2"},
        {"not a url", {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The loop checks each row on the same line, so the trace is what tells which base failed.
        SCOPED_TRACE(c.base);
        EXPECT_EQ(endpoint.url(c.base, "PK", c.query, c.developerBuild), c.expected);
    }
}

TEST(AgentBackoff, GrowsToItsCap) {
    const AgentBackoff backoff{3000, 10000, 1.3};
    // Attempt 5 gives 3000 × 1.3^4 = 8568.3, rounded to 8568. Attempt 6 would give about 11139 and
    // is held at 10000.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-4, 0}, {0, 0},     {1, 3000},  {2, 3900},  {3, 5070},
                                                           {4, 6591}, {5, 8568}, {6, 10000}, {60, 10000}};
    for (const auto& [attempt, ms] : cases) EXPECT_EQ(backoff.delay(attempt).count(), ms) << attempt;
    // Both the product and the cap are infinite here, so no usable number is left and the wait is
    // zero.
    EXPECT_EQ((AgentBackoff{1e300, INFINITY, 1e300}.delay(9).count()), 0);
    // The product overflows to infinity, but the finite cap is smaller and wins in the ordinary
    // comparison.
    EXPECT_EQ((AgentBackoff{1000, 5000, 1e300}.delay(9).count()), 5000);
}

TEST(AgentFrame, ClassifiesReceivedText) {
    // The rows separate two kinds of failure. Without a readable "type" the result is empty, as
    // for a JSON array or a numeric type. With one, a missing or mistyped field gives `ignored`,
    // as for the reply without "success". Type names match by exact case.
    const std::pair<const char*, std::optional<Frame>> cases[] = {
        {R"({"type":"rpc","id":"x","success":true,"done":false})", Frame{Frame::ignored{}}},
        {R"({"type":"rpc","id":"x","success":true,"done":true})", Frame{Frame::rpc{{"x", true, true, std::nullopt}}}},
        {R"({"type":"rpc","id":"x","success":false,"error":"no","result":1})",
         Frame{Frame::rpc{{"x", false, std::nullopt, "no"}}}},
        {R"({"type":"rpc","id":"x"})", Frame{Frame::ignored{}}},
        {R"({"type":"cf_agent_state","state":{"count":2}})", Frame{Frame::state{{2}}}},
        {R"({"type":"cf_agent_state","state":null})", Frame{Frame::ignored{}}},
        {R"({"type":"CF_AGENT_STATE","state":{"count":2}})", Frame{Frame::ignored{}}},
        {R"({"type":"cf_agent_identity","name":"n","agent":"a"})", Frame{Frame::identity{"n", "a"}}},
        {R"({"type":"cf_agent_identity","name":"n"})", Frame{Frame::ignored{}}},
        {R"({"type":"cf_agent_mcp_servers"})", Frame{Frame::ignored{}}},
        {"not json", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"state":{}})", std::nullopt},
        {R"({"type":5})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Frame::decode(text), expected);
    }
}

TEST(AgentRPC, RequestsEncodeAndResponsesDecodeTheirResult) {
    const AgentRPCRequest request{"rpc", "ID", "setMood", {json("calm"), json(3)}};
    // Comparing parsed JSON rather than text keeps the order of the keys out of the test.
    EXPECT_EQ(json(request), json::parse(R"({"type":"rpc","id":"ID","method":"setMood","args":["calm",3]})"));

    const auto response = [](const char* text) {
        const std::string s(text);
        return AgentRPCResponse{{s.begin(), s.end()}};
    };
    EXPECT_EQ(response(R"({"type":"rpc","id":"x","success":true,"result":42})").decode<int>(), 42);
    EXPECT_EQ(response(R"({"type":"rpc","id":"x","success":true})").decode<int>(), std::nullopt);
    EXPECT_EQ(response(R"({"type":"rpc","id":"x","success":true,"result":null})").decode<int>(), std::nullopt);
    // A "result" of the wrong type throws, unlike an absent or null one, which gives nothing.
    EXPECT_THROW(response(R"({"result":"x"})").decode<int>(), platform::DecodingError);
    EXPECT_THROW(response("[1]").decode<int>(), platform::DecodingError);

    EXPECT_EQ(AgentRPCError::rejected("a"), AgentRPCError::rejected("a"));
    EXPECT_FALSE(AgentRPCError::rejected("a") == AgentRPCError::rejected("b"));
    EXPECT_FALSE(AgentRPCError::timedOut() == AgentRPCError::disconnected());
}

}  // namespace
}  // namespace lumora::cloudflareagents
