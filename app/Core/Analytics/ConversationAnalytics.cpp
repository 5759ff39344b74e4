/*
 * Maps each conversation case to an event name and its parameters, then sends it through
 * analytics_. The eventFor() overloads must cover every alternative of the variant, since
 * std::visit instantiates the lambda for all of them; a case without one does not compile.
 */
#include "Core/Analytics/ConversationAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using analytics::insertIfPresent;

namespace {

using C = ConversationAnalytics;

// "barge_in" names the conversation "conversation_session_id", "turn_submit" "session_id".
AnalyticsEvent eventFor(const C::BargeIn& e) {
    AnalyticsProperties params;
    // The id may be empty, so it goes through insertIfPresent rather than the braced list, which
    // holds values that always exist.
    insertIfPresent(params, "conversation_session_id", e.conversationSessionId);
    return AnalyticsEvent("barge_in", std::move(params));
}

AnalyticsEvent eventFor(const C::TurnSubmit& e) {
    AnalyticsProperties params{{"session_id", e.sessionId}, {"input_method", e.inputMethod}};
    insertIfPresent(params, "message_length", e.messageLength);
    // params is not used again, so it is moved into the event rather than copied.
    return AnalyticsEvent("turn_submit", std::move(params));
}

// These four cases carry no data; their type alone selects the event name.
AnalyticsEvent eventFor(const C::PttStart&) { return AnalyticsEvent("ptt_start"); }
AnalyticsEvent eventFor(const C::PttStop&) { return AnalyticsEvent("ptt_stop"); }
AnalyticsEvent eventFor(const C::MicMute&) { return AnalyticsEvent("mic_mute"); }
AnalyticsEvent eventFor(const C::MicUnmute&) { return AnalyticsEvent("mic_unmute"); }

}  // namespace

void ConversationAnalyticsProvider::track(const ConversationAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

void to_json(nlohmann::json& json, AnalyticsInputMethod value) { analytics::rawTextToJson(json, value); }
void from_json(const nlohmann::json& json, AnalyticsInputMethod& value) { analytics::rawTextFromJson(json, value); }

}  // namespace lumora::core
