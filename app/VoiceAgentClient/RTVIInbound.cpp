#include <string_view>

#include "Foundation/JSONCoding.h"
#include "VoiceAgentClient/RTVITransport.h"

namespace lumora::voiceagentclient {

using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;

namespace {

struct Context {
    const RTVIMessageInbound& message;
    RTVIClientDelegate& delegate;
    const std::function<void()>& setReady;
    const FunctionCallResultSender& sendResult;

    const json& data() const {
        static const json empty = json::object();
        return message.data ? *message.data : empty;
    }
};

using Handler = void (*)(const Context&);

// The server-to-client messages of the RTVI standard (version 1.0) and where
// each goes. The data readers throw DecodingError for data they cannot read.
constexpr std::pair<std::string_view, Handler> kInbound[] = {
    {"bot-ready",
     [](const Context& c) {
         BotReadyData ready{decodeField<std::string>(c.data(), "version"), std::nullopt};
         if (const auto about = c.data().find("about"); about != c.data().end() && !about->is_null()) ready.about = *about;
         if (c.setReady) c.setReady();
         c.delegate.onBotReady(ready);
     }},
    {"error", [](const Context& c) { c.delegate.onError(c.message); }},
    {"error-response", [](const Context& c) { c.delegate.onMessageError(c.message); }},
    {"server-message", [](const Context& c) { c.delegate.onServerMessage(c.data()); }},
    {"user-transcription",
     [](const Context& c) {
         c.delegate.onUserTranscript({decodeField<std::string>(c.data(), "text"),
                                      decodeOptionalField<bool>(c.data(), "final"),
                                      decodeOptionalField<std::string>(c.data(), "timestamp"),
                                      decodeOptionalField<std::string>(c.data(), "user_id")});
     }},
    {"bot-transcription",
     [](const Context& c) { c.delegate.onBotTranscript(decodeField<std::string>(c.data(), "text")); }},
    {"user-started-speaking", [](const Context& c) { c.delegate.onUserStartedSpeaking(); }},
    {"user-stopped-speaking", [](const Context& c) { c.delegate.onUserStoppedSpeaking(); }},
    {"bot-started-speaking", [](const Context& c) { c.delegate.onBotStartedSpeaking(); }},
    {"bot-stopped-speaking", [](const Context& c) { c.delegate.onBotStoppedSpeaking(); }},
    {"bot-llm-text", [](const Context& c) { c.delegate.onBotLlmText(c.data()); }},
    {"bot-llm-started", [](const Context& c) { c.delegate.onBotLlmStarted(); }},
    {"bot-llm-stopped", [](const Context& c) { c.delegate.onBotLlmStopped(); }},
    {"bot-tts-text", [](const Context& c) { c.delegate.onBotTtsText(c.data()); }},
    {"bot-tts-started", [](const Context& c) { c.delegate.onBotTtsStarted(); }},
    {"bot-tts-stopped", [](const Context& c) { c.delegate.onBotTtsStopped(); }},
    {"bot-llm-search-response", [](const Context& c) { c.delegate.onBotLlmSearchResponse(c.data()); }},
    {"metrics", [](const Context& c) { c.delegate.onMetrics(c.data()); }},
    {"bot-output",
     [](const Context& c) {
         c.delegate.onBotOutput({decodeOptionalField<std::string>(c.data(), "aggregated_by").value_or("sentence"),
                                 decodeField<std::string>(c.data(), "text"), decodeField<bool>(c.data(), "spoken")});
     }},
    {"llm-function-call",
     [](const Context& c) {
         LLMFunctionCallData call{decodeField<std::string>(c.data(), "function_name"),
                                  decodeField<std::string>(c.data(), "tool_call_id"), json::object()};
         if (const auto args = c.data().find("args"); args != c.data().end()) call.arguments = *args;
         // The callback owns what it needs: dropping it uncalled leaves nothing behind.
         FunctionCallResultCallback onResult;
         if (c.sendResult) {
             onResult = [send = c.sendResult, call](json result) { send(call, std::move(result)); };
         }
         c.delegate.onLLMFunctionCall(call, std::move(onResult));
     }},
};

}  // namespace

bool dispatchInbound(const RTVIMessageInbound& message, RTVIClientDelegate& delegate,
                     const std::function<void()>& setReady, const FunctionCallResultSender& sendResult) {
    for (const auto& [type, handler] : kInbound) {
        if (message.type != type) continue;
        try {
            handler(Context{message, delegate, setReady, sendResult});
            return true;
        } catch (const platform::DecodingError&) {
            return false;
        }
    }
    return false;
}

}  // namespace lumora::voiceagentclient
