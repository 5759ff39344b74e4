/*
 * Calls the bridge's callbacks directly and checks what comes out on its two sides, events and log
 * lines. The first test runs a table, comparing the full list of events after one call, so an
 * extra event fails as surely as a missing one. The second captures the log and checks levels and
 * text, and that a function call is left unanswered. Nothing waits, because the bridge calls its
 * sink before the callback returns.
 */
#include <gtest/gtest.h>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "Foundation/JSONCoding.h"
#include "PipecatConversationProvider/PipecatDelegateBridge.h"

namespace lumora::pipecatconversationprovider {
namespace {

using nlohmann::json;
using E = PipecatTransportEvent;
namespace vac = voiceagentclient;

// The bridge's sink captures this, so a Fixture has to stay where it was made: in a copy, the sink
// would still write to the first one's events.
struct Fixture {
    // Declared before the bridge so that it is built first and destroyed last, and the sink has a
    // live vector for as long as the bridge exists.
    std::vector<PipecatTransportEvent> events;
    PipecatDelegateBridge bridge{[this](PipecatTransportEvent event) { events.push_back(std::move(event)); }};
};

// Decodes from text so that a test can leave "data" out, which is how the fallback texts are
// reached. RTVIMessageInbound::error, used for "boom", makes a message that has its text.
vac::RTVIMessageInbound message(const char* text) {
    return platform::decodeValue<vac::RTVIMessageInbound>(json::parse(text));
}

TEST(PipecatDelegateBridge, ForwardsTheCallbacksThatMatterToACall) {
    struct Case {
        const char* name;
        std::function<void(PipecatDelegateBridge&)> call;
        // An empty list is a real expectation: the callback must send nothing. In the filled ones
        // the outer braces make the vector and the inner ones the event.
        std::vector<PipecatTransportEvent> expected;
    };
    // The near pairs mark the borders. A server message of unknown type is forwarded, but one
    // without a type, or one that isn't an object, is dropped. A transcript without a flag stays
    // nullopt and doesn't become false. For bot output, "word" and "sentence" leave no trace in
    // the event; only the text and the spoken flag do.
    const Case cases[] = {
        {"connected", [](auto& b) { b.onConnected(); }, {{E::connected{}}}},
        {"disconnected", [](auto& b) { b.onDisconnected(); }, {{E::disconnected{}}}},
        {"errorWithText", [](auto& b) { b.onError(vac::RTVIMessageInbound::error("boom")); }, {{E::error{"boom"}}}},
        {"errorWithoutData", [](auto& b) { b.onError(message(R"({"label":"rtvi-ai","type":"error"})")); },
         {{E::error{"Unknown transport error"}}}},
        {"messageErrorWithoutData",
         [](auto& b) { b.onMessageError(message(R"({"label":"rtvi-ai","type":"error-response"})")); },
         {{E::messageError{"Unknown message error"}}}},
        {"state", [](auto& b) { b.onTransportStateChanged(vac::TransportState::ready); },
         {{E::transportStateChanged{vac::TransportState::ready}}}},
        {"botConnected", [](auto& b) { b.onBotConnected({"bot", "Ivy", false}); }, {{E::botConnected{}}}},
        {"botReady", [](auto& b) { b.onBotReady({"1.0.0", std::nullopt}); }, {{E::botReady{}}}},
        {"botDisconnected", [](auto& b) { b.onBotDisconnected({"bot", std::nullopt, false}); }, {{E::botDisconnected{}}}},
        {"serverMessageSnakeCase", [](auto& b) { b.onServerMessage(json{{"type", "call.started"}, {"call_id", "c"}}); },
         {{E::serverMessage{{socket::ServerMessage::callStarted{"c"}}}}}},
        {"serverMessageUnknownType", [](auto& b) { b.onServerMessage(json{{"type", "who.knows"}}); },
         {{E::serverMessage{{socket::ServerMessage::unknown{"who.knows"}}}}}},
        {"serverMessageWithoutType", [](auto& b) { b.onServerMessage(json{{"call_id", "c"}}); }, {}},
        {"serverMessageNotAnObject", [](auto& b) { b.onServerMessage(json("text")); }, {}},
        {"botStartedSpeaking", [](auto& b) { b.onBotStartedSpeaking(); }, {{E::botStartedSpeaking{}}}},
        {"botStoppedSpeaking", [](auto& b) { b.onBotStoppedSpeaking(); }, {{E::botStoppedSpeaking{}}}},
        {"userStartedSpeaking", [](auto& b) { b.onUserStartedSpeaking(); }, {{E::userStartedSpeaking{}}}},
        {"userStoppedSpeaking", [](auto& b) { b.onUserStoppedSpeaking(); }, {{E::userStoppedSpeaking{}}}},
        {"transcriptUnflagged", [](auto& b) { b.onUserTranscript({"hi", std::nullopt, std::nullopt, std::nullopt}); },
         {{E::userTranscript{"hi", std::nullopt}}}},
        {"transcriptPartial", [](auto& b) { b.onUserTranscript({"hi", false, "t", "u"}); },
         {{E::userTranscript{"hi", false}}}},
        {"botOutputWord", [](auto& b) { b.onBotOutput({"word", "Hel", false}); }, {{E::botOutput{"Hel", false}}}},
        {"botOutputSentence", [](auto& b) { b.onBotOutput({"sentence", "Hello.", true}); },
         {{E::botOutput{"Hello.", true}}}},
        {"botTranscript", [](auto& b) { b.onBotTranscript("words"); }, {}},
        {"metrics", [](auto& b) { b.onMetrics(json::object()); }, {}},
        {"participant", [](auto& b) { b.onParticipantJoined({"u", std::nullopt, true}); }, {}},
        {"devices", [](auto& b) { b.onAvailableMicsUpdated({{"m", "Mic"}}); }, {}},
        {"track", [](auto& b) { b.onTrackStarted(); }, {}},
        {"llm", [](auto& b) { b.onBotLlmText(json{{"text", "x"}}); }, {}},
        {"tts", [](auto& b) { b.onBotTtsStarted(); }, {}},
    };
    for (const auto& c : cases) {
        // The cases share one assertion, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the events of one out of the next.
        Fixture fixture;
        c.call(fixture.bridge);
        EXPECT_EQ(fixture.events, c.expected);
    }
}

TEST(PipecatDelegateBridge, LogsErrorsAtErrorLevelAndDropsUndecodableMessagesWithADebugLine) {
    // In place before the first callback, so that no line written by the bridge is missed.
    auto log = fernhollowlogger::testing::CapturingLog::install();
    Fixture fixture;
    fixture.bridge.onError(message(R"({"label":"rtvi-ai","type":"error"})"));
    fixture.bridge.onScreenShareError("denied");
    // One line from onError and one from onScreenShareError.
    EXPECT_EQ(log->take("pipecat", fernhollowlogger::LogLevel::error).size(), 2u);
    fixture.bridge.onServerMessage(json{{"no", "type"}});
    const auto debug = log->take("pipecat", fernhollowlogger::LogLevel::debug);
    // rfind with position 0 matches only at the start of the line. Counting matches, rather than
    // all debug lines, leaves the bridge free to write others.
    EXPECT_EQ(std::count_if(debug.begin(), debug.end(),
                            [](const std::string& l) { return l.rfind("Failed to decode server message: ", 0) == 0; }),
              1);

    bool answered = false;
    // The result callback sets a local flag by reference, so an answer given during the call would
    // show at once.
    fixture.bridge.onLLMFunctionCall({"f", "t", json::object()}, [&](json) { answered = true; });
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace lumora::pipecatconversationprovider
