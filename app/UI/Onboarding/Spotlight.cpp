/*
 * Converts spotlight ids to and from text and turns onboarding analytics cases into named events.
 * toString holds the one table of spellings: parsing, both JSON hooks and the spotlight_id
 * property of the events are built on it. The provider visits the variant, takes the eventFor
 * overload for the case it holds and passes the result on to its analytics object.
 */
#include "UI/Onboarding/Spotlight.h"

#include <nlohmann/json.hpp>

namespace lumora::ui {

using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;

std::string_view toString(OnboardingSpotlightId id) noexcept {
    switch (id) {
        case OnboardingSpotlightId::microphone: return "microphone";
        case OnboardingSpotlightId::camera: return "camera";
        case OnboardingSpotlightId::messenger: return "messenger";
        case OnboardingSpotlightId::memory: return "memory";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "memory";
}

std::optional<OnboardingSpotlightId> onboardingSpotlightId(std::string_view text) noexcept {
    // A hand-written list: a new enumerator has to be added here as well as to the switch, or its
    // text will not parse. The match is exact, so "Camera" gives none.
    for (auto id : {OnboardingSpotlightId::microphone, OnboardingSpotlightId::camera, OnboardingSpotlightId::messenger,
                    OnboardingSpotlightId::memory}) {
        if (toString(id) == text) return id;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const OnboardingSpotlightId& id) { json = std::string(toString(id)); }

void from_json(const nlohmann::json& json, OnboardingSpotlightId& id) {
    // A value that is no string skips get_ref and ends in the same throw as an unknown string; id
    // is left untouched in both cases.
    const auto parsed = json.is_string() ? onboardingSpotlightId(json.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw nlohmann::json::type_error::create(302, "not an onboarding spotlight id", &json);
    id = *parsed;
}

namespace spotlight {

AnalyticsEvent eventFor(const OnboardingSpotlightAnalytics::OnboardingSpotlightShown& e) {
    return AnalyticsEvent("onboarding_spotlight_shown", AnalyticsProperties{{"spotlight_id", e.spotlightId}});
}
AnalyticsEvent eventFor(const OnboardingSpotlightAnalytics::OnboardingSpotlightDismissed& e) {
    return AnalyticsEvent("onboarding_spotlight_dismissed", AnalyticsProperties{{"spotlight_id", e.spotlightId}});
}
AnalyticsEvent eventFor(const OnboardingSpotlightAnalytics::MemoryEditorShown&) { return AnalyticsEvent("memory_editor_shown"); }
AnalyticsEvent eventFor(const OnboardingSpotlightAnalytics::MemoryEditorDismissed&) {
    return AnalyticsEvent("memory_editor_dismissed");
}

}  // namespace spotlight

void OnboardingSpotlightAnalyticsProvider::track(const OnboardingSpotlightAnalytics& event) {
    // Each alternative of the variant needs an eventFor overload, or this visit does not compile.
    std::visit([this](const auto& e) { analytics_.track(spotlight::eventFor(e)); }, event.event);
}

}  // namespace lumora::ui
