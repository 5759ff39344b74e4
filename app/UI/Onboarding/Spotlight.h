/*
 * Declares plain values that can be compared, text and JSON conversions for the ids, and a small
 * analytics interface with one provider. An event travels as one case of a variant inside
 * OnboardingSpotlightAnalytics; the provider's track turns it into an AnalyticsEvent. The
 * conversion at the end lets a spotlight id be used directly as an analytics value.
 */
#pragma once

// Spotlights on the side menu's controls during the conversation onboarding:
// the request one tooltip shows, the ids reported to analytics and the events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsValue.h"

namespace lumora::ui {

// Has no memory entry, unlike OnboardingSpotlightId, so the two enums cannot be cast into each
// other by position once their lists diverge further.
enum class SpotlightTarget { microphone, camera, messenger };

struct SpotlightRequest {
    SpotlightTarget target = SpotlightTarget::microphone;
    std::string title;
    std::optional<std::string> subtitle;
    // A symbol name, drawn only along with a subtitle; without one the tooltip ignores it.
    std::optional<std::string> subtitleSystemImage;
    // SpotlightTooltip::setRequest relies on this to skip equal requests, so a new field that
    // affects the look has to take part in it.
    bool operator==(const SpotlightRequest&) const = default;
};

// The spotlight's look beyond the kit's palette.
namespace SpotlightStyle {
// #F3271B, for the subtitle's icon; 0xAARRGGBB.
inline constexpr std::uint32_t accent = 0xFFF3271B;
}  // namespace SpotlightStyle

enum class OnboardingSpotlightId { microphone, camera, messenger, memory };

std::string_view toString(OnboardingSpotlightId id) noexcept;
// The inverse of toString: "camera" gives camera, and text outside the four spellings gives none.
std::optional<OnboardingSpotlightId> onboardingSpotlightId(std::string_view text) noexcept;
void to_json(nlohmann::json& json, const OnboardingSpotlightId& id);
// Any other string is refused (a JSON type error).
void from_json(const nlohmann::json& json, OnboardingSpotlightId& id);

struct OnboardingSpotlightAnalytics {
    struct OnboardingSpotlightShown {
        OnboardingSpotlightId spotlightId;
        bool operator==(const OnboardingSpotlightShown&) const = default;
    };
    struct OnboardingSpotlightDismissed {
        OnboardingSpotlightId spotlightId;
        bool operator==(const OnboardingSpotlightDismissed&) const = default;
    };
    struct MemoryEditorShown {
        bool operator==(const MemoryEditorShown&) const = default;
    };
    struct MemoryEditorDismissed {
        bool operator==(const MemoryEditorDismissed&) const = default;
    };

    using Event = std::variant<OnboardingSpotlightShown, OnboardingSpotlightDismissed, MemoryEditorShown, MemoryEditorDismissed>;

    // Deliberately not explicit: a bare case such as MemoryEditorShown{} can be passed straight to
    // track. The constraint rejects types the variant cannot be built from.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    OnboardingSpotlightAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const OnboardingSpotlightAnalytics&) const = default;
};

class OnboardingSpotlightAnalyticsProtocol {
public:
    // Virtual so that an implementation can be deleted through this interface.
    virtual ~OnboardingSpotlightAnalyticsProtocol() = default;
    virtual void track(const OnboardingSpotlightAnalytics& event) = 0;
};

class OnboardingSpotlightAnalyticsProvider final : public OnboardingSpotlightAnalyticsProtocol {
public:
    explicit OnboardingSpotlightAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const OnboardingSpotlightAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::ui

// Has to be visible wherever an id is put into AnalyticsProperties, as eventFor does. The reported
// value is the same text that JSON carries.
template <>
struct lumora::analytics::AnalyticsValueConversion<lumora::ui::OnboardingSpotlightId> {
    static AnalyticsValue convert(const lumora::ui::OnboardingSpotlightId& id) { return AnalyticsValue(lumora::ui::toString(id)); }
};
