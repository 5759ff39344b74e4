/*
 * Sends view-mode data along two routes chosen by the type of the variant's active case. A
 * ViewModeChange becomes a tracked event with the new mode, the previous mode and the source,
 * while a CurrentViewMode goes to Analytics::set and produces no event. The provider's visit
 * relies on a send overload for each case, so a new case must first be given its route here.
 */
#include "Core/Analytics/ViewModeAnalytics.h"

namespace lumora::core {

using analytics::Analytics;
using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

namespace {

void send(Analytics& analytics, const ViewModeAnalytics::ViewModeChange& e) {
    analytics.track(AnalyticsEvent("view_mode_change", AnalyticsProperties{
                                                           {"view_mode", e.viewMode},
                                                           {"previous_view_mode", e.previousViewMode},
                                                           {"source", e.source},
                                                       }));
}

void send(Analytics& analytics, const ViewModeAnalytics::CurrentViewMode& e) {
    analytics.set("current_view_mode", e.viewMode);
}

}  // namespace

void ViewModeAnalyticsProvider::track(const ViewModeAnalytics& event) {
    std::visit([this](const auto& e) { send(analytics_, e); }, event.event);
}

void to_json(nlohmann::json& json, AnalyticsViewMode value) { analytics::rawTextToJson(json, value); }
void from_json(const nlohmann::json& json, AnalyticsViewMode& value) { analytics::rawTextFromJson(json, value); }

}  // namespace lumora::core
