/*
 * Reports permission prompts and their results as two events that share the "permission" and
 * "context" keys. track() visits the variant, the held type selects the eventFor() overload, and
 * the event goes to analytics_.
 */
#include "Core/Analytics/MicrophoneAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

AnalyticsEvent eventFor(const MicrophoneAnalytics::PermissionPrompt& e) {
    return AnalyticsEvent("permission_prompt",
                          AnalyticsProperties{{"permission", e.permission}, {"context", e.context}});
}

// Only this event has "result"; a prompt is sent without one because its answer is a separate
// case.
AnalyticsEvent eventFor(const MicrophoneAnalytics::PermissionResult& e) {
    return AnalyticsEvent("permission_result", AnalyticsProperties{
                                                   {"permission", e.permission},
                                                   {"result", e.result},
                                                   {"context", e.context},
                                               });
}

}  // namespace

void MicrophoneAnalyticsProvider::track(const MicrophoneAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

}  // namespace lumora::core
