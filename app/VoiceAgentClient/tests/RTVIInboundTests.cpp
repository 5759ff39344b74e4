/*
 * Checks how inbound RTVI messages reach a delegate. Each test decodes wire text into a message,
 * passes it to the dispatcher and compares what the delegate recorded with the expected result.
 * The cases cover the routing by type, the ready hook running before the delegate, messages that
 * must be ignored, and function calls answered later through a stored callback.
 */
#include <gtest/gtest.h>

#include "Foundation/JSONCoding.h"
#include "VoiceAgentClient/RTVITransport.h"

namespace lumora::voiceagentclient {
namespace {

using nlohmann::json;

// Writes one line per callback it receives.
class Recorder final : public RTVIClientDelegate {
public:
    std::vector<std::string> lines;
    // Kept beyond the dispatch so that a test can answer the call later, or drop it.
    FunctionCallResultCallback lastCall;

    void onError(const RTVIMessageInbound& m) override { lines.push_back("error " + m.errorText()); }
    void onMessageError(const RTVIMessageInbound& m) override { lines.push_back("messageError " + m.errorText()); }
    void onBotReady(const BotReadyData& d) override { lines.push_back("botReady " + d.version); }
    void onServerMessage(const json& d) override { lines.push_back("serverMessage " + d.dump()); }
    void onUserTranscript(const Transcript& t) override {
        // The flag has three outcomes, so a transcript without "final" shows as "unflagged" and
        // cannot pass for one that was sent with false.
        lines.push_back("userTranscript " + t.text + (t.final ? (*t.final ? " final" : " partial") : " unflagged"));
    }
    void onBotTranscript(const std::string& text) override { lines.push_back("botTranscript " + text); }
    void onUserStartedSpeaking() override { lines.push_back("userStartedSpeaking"); }
    void onUserStoppedSpeaking() override { lines.push_back("userStoppedSpeaking"); }
    void onBotStartedSpeaking() override { lines.push_back("botStartedSpeaking"); }
    void onBotStoppedSpeaking() override { lines.push_back("botStoppedSpeaking"); }
    // The delegate receives raw JSON here, and at() throws if "text" is missing, so the recorded
    // line also proves that the field arrived.
    void onBotLlmText(const json& d) override { lines.push_back("botLlmText " + d.at("text").get<std::string>()); }
    void onBotLlmStarted() override { lines.push_back("botLlmStarted"); }
    void onBotLlmStopped() override { lines.push_back("botLlmStopped"); }
    void onBotTtsText(const json& d) override { lines.push_back("botTtsText " + d.at("text").get<std::string>()); }
    void onBotTtsStarted() override { lines.push_back("botTtsStarted"); }
    void onBotTtsStopped() override { lines.push_back("botTtsStopped"); }
    void onBotLlmSearchResponse(const json&) override { lines.push_back("searchResponse"); }
    void onMetrics(const json&) override { lines.push_back("metrics"); }
    void onBotOutput(const BotOutputData& o) override {
        lines.push_back("botOutput " + o.text + " " + o.aggregatedBy + (o.spoken ? " spoken" : " unspoken"));
    }
    void onLLMFunctionCall(const LLMFunctionCallData& call, FunctionCallResultCallback onResult) override {
        lines.push_back("functionCall " + call.functionName + " " + call.toolCallId);
        lastCall = std::move(onResult);
    }
};

// Goes through the real decoder, so a row with malformed JSON or no label throws here and is not
// mistaken for a message that dispatch ignored.
RTVIMessageInbound inbound(const char* text) {
    return platform::decodeValue<RTVIMessageInbound>(json::parse(text));
}

TEST(RTVIInbound, DispatchesTheStandardMessagesByType) {
    // Each row pairs a wire message with the one line it must produce. The server-message row
    // expects "call_id" before "type" although the wire has them the other way round, because
    // nlohmann::json keeps object keys sorted and dump() follows that order. The two
    // user-transcription rows differ in whether "final" is present.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"label":"rtvi-ai","type":"bot-ready","id":"1","data":{"version":"1.0.0","about":{"library":"x"}}})",
         "botReady 1.0.0"},
        {R"({"label":"rtvi-ai","type":"error","data":{"error":"boom","fatal":false}})", "error boom"},
        {R"({"label":"rtvi-ai","type":"error-response","id":"7","data":{"error":"bad"}})", "messageError bad"},
        {R"({"label":"rtvi-ai","type":"server-message","data":{"type":"call.started","call_id":"c"}})",
         R"(serverMessage {"call_id":"c","type":"call.started"})"},
        {R"({"label":"rtvi-ai","type":"user-transcription","data":{"text":"hi","final":true,"timestamp":"t","user_id":"u"}})",
         "userTranscript hi final"},
        {R"({"label":"rtvi-ai","type":"user-transcription","data":{"text":"hi"}})", "userTranscript hi unflagged"},
        {R"({"label":"rtvi-ai","type":"bot-transcription","data":{"text":"yo"}})", "botTranscript yo"},
        {R"({"label":"rtvi-ai","type":"user-started-speaking"})", "userStartedSpeaking"},
        {R"({"label":"rtvi-ai","type":"user-stopped-speaking"})", "userStoppedSpeaking"},
        {R"({"label":"rtvi-ai","type":"bot-started-speaking"})", "botStartedSpeaking"},
        {R"({"label":"rtvi-ai","type":"bot-stopped-speaking"})", "botStoppedSpeaking"},
        {R"({"label":"rtvi-ai","type":"bot-llm-text","data":{"text":"a"}})", "botLlmText a"},
        {R"({"label":"rtvi-ai","type":"bot-llm-started"})", "botLlmStarted"},
        {R"({"label":"rtvi-ai","type":"bot-llm-stopped"})", "botLlmStopped"},
        {R"({"label":"rtvi-ai","type":"bot-tts-text","data":{"text":"b"}})", "botTtsText b"},
        {R"({"label":"rtvi-ai","type":"bot-tts-started"})", "botTtsStarted"},
        {R"({"label":"rtvi-ai","type":"bot-tts-stopped"})", "botTtsStopped"},
        {R"({"label":"rtvi-ai","type":"bot-llm-search-response","data":{"search_result":"r"}})", "searchResponse"},
        {R"({"label":"rtvi-ai","type":"metrics","data":{"ttfb":[]}})", "metrics"},
        {R"({"label":"rtvi-ai","type":"bot-output","data":{"text":"Hello.","spoken":true,"aggregated_by":"sentence"}})",
         "botOutput Hello. sentence spoken"},
        {R"({"label":"rtvi-ai","type":"llm-function-call","data":{"function_name":"f","tool_call_id":"t1","args":{}}})",
         "functionCall f t1"},
    };
    for (const auto& [wire, line] : cases) {
        SCOPED_TRACE(wire);
        // A fresh recorder for each row keeps lines from earlier rows out of the comparison.
        Recorder recorder;
        // The empty braces pass an empty ready hook. Calling an empty std::function throws
        // std::bad_function_call, so the bot-ready row also requires dispatch to cope without a
        // hook.
        EXPECT_TRUE(dispatchInbound(inbound(wire), recorder, {}));
        // Comparing the whole list catches a second recorded callback as well as a wrong one.
        EXPECT_EQ(recorder.lines, std::vector<std::string>{line});
    }
}

TEST(RTVIInbound, BotReadySetsReadyFirstAndUnreadableOrUnknownMessagesAreIgnored) {
    Recorder recorder;
    std::vector<std::string> order;
    // A local class cannot use the function's local variables, so it holds a pointer to the list.
    // The delegate and the ready hook then append to the same list, and its order shows which ran
    // first.
    struct Ordered final : RTVIClientDelegate {
        std::vector<std::string>* order;
        void onBotReady(const BotReadyData&) override { order->push_back("delegate"); }
    } ordered;
    ordered.order = &order;
    dispatchInbound(inbound(R"({"label":"rtvi-ai","type":"bot-ready","data":{"version":"1.0.0"}})"), ordered,
                    [&] { order.push_back("ready"); });
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "delegate"}));

    // In turn: bot-ready without a version, a transcript without text, bot output without its
    // "spoken" and "aggregated_by" fields, and an unknown type. All four decode as envelopes, so
    // the refusal comes from dispatch.
    for (const char* wire : {R"({"label":"rtvi-ai","type":"bot-ready","data":{}})",
                             R"({"label":"rtvi-ai","type":"user-transcription","data":{"final":true}})",
                             R"({"label":"rtvi-ai","type":"bot-output","data":{"text":"x"}})",
                             R"({"label":"rtvi-ai","type":"something-new","data":{}})"}) {
        EXPECT_FALSE(dispatchInbound(inbound(wire), recorder, {})) << wire;
    }
    // One recorder served all four messages, so a single stray callback from among them would show
    // here.
    EXPECT_TRUE(recorder.lines.empty());
}

TEST(RTVIInbound, AFunctionCallIsAnsweredThroughItsCallbackOrNotAtAll) {
    Recorder recorder;
    std::vector<std::pair<std::string, json>> sent;
    const auto wire =
        R"({"label":"rtvi-ai","type":"llm-function-call","data":{"function_name":"f","tool_call_id":"t1","args":{"a":1}}})";
    // The decoded message and the std::function made from this lambda are temporaries that end
    // with this statement. The stored callback is used afterwards, so it must own what it needs of
    // both.
    dispatchInbound(inbound(wire), recorder, {},
                    [&](const LLMFunctionCallData& call, json result) { sent.emplace_back(call.toolCallId, result); });
    // An assertion that stops the test, since calling an empty callback on the next line would
    // throw.
    ASSERT_TRUE(recorder.lastCall);
    recorder.lastCall(json{{"ok", true}});
    // The test supplied only the result, so "t1" shows that the callback remembered which call it
    // answers.
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, json>>{{"t1", json{{"ok", true}}}}));
    recorder.lastCall = nullptr;  // dropped: nothing is left waiting
    // Still one entry: destroying the callback sends nothing by itself.
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace lumora::voiceagentclient
