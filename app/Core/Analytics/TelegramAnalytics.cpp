/*
 * Maps the three messenger-bot events to their analytics names, each with the interaction source
 * as its single property. The provider's track visits the variant and lets the type of the active
 * case choose the eventFor overload, so a case without an overload fails to compile.
 */
#include "Core/Analytics/TelegramAnalytics.h"

namespace lumora::core {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

AnalyticsEvent eventFor(const TelegramAnalytics::TelegramLinkStart& e) {
    return AnalyticsEvent("telegram_link_start", AnalyticsProperties{{"source", e.source}});
}

AnalyticsEvent eventFor(const TelegramAnalytics::TelegramChatStart& e) {
    return AnalyticsEvent("telegram_chat_start", AnalyticsProperties{{"source", e.source}});
}

AnalyticsEvent eventFor(const TelegramAnalytics::TelegramUnlink& e) {
    return AnalyticsEvent("telegram_unlink", AnalyticsProperties{{"source", e.source}});
}

}  // namespace

void TelegramAnalyticsProvider::track(const TelegramAnalytics& event) {
    std::visit([this](const auto& e) { analytics_.track(eventFor(e)); }, event.event);
}

}  // namespace lumora::core
