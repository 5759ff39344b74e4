/*
 * Describes view-mode changes and the current view mode as two cases of one variant, with an
 * abstract sink and a provider over an Analytics object. Reporting a change does not also set the
 * current mode: the cases are separate, and a caller that wants both has to track both.
 */
#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/RawText.h"

namespace lumora::core {

enum class AnalyticsViewMode { compact, fullscreen, pip, pipSmall, scene, screensaver, holographic };

}  // namespace lumora::core

namespace lumora::analytics {
template <>
struct RawTextTable<core::AnalyticsViewMode> {
    using M = core::AnalyticsViewMode;
    // These strings are what is sent, so renaming an enumerator leaves the data unchanged while
    // editing a string does not. pipSmall becomes "pip_small".
    static constexpr RawTextCase<M> cases[] = {
        {M::compact, "compact"},
        {M::fullscreen, "fullscreen"},
        {M::pip, "pip"},
        {M::pipSmall, "pip_small"},
        {M::scene, "scene"},
        {M::screensaver, "screensaver"},
        {M::holographic, "holographic"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

// Both functions are declared beside the enum so that nlohmann/json finds them by
// argument-dependent lookup; otherwise it would write an enum as its number.
void to_json(nlohmann::json& json, AnalyticsViewMode value);
void from_json(const nlohmann::json& json, AnalyticsViewMode& value);

struct ViewModeAnalytics {
    struct ViewModeChange {
        AnalyticsViewMode viewMode;
        // Has the same type as the field before it, so braces filled in the wrong order still
        // compile: the new mode comes first.
        AnalyticsViewMode previousViewMode;
        analytics::AnalyticsInteractionSource source;
        bool operator==(const ViewModeChange&) const = default;
    };
    // Not an event: sets the user property "current_view_mode".
    struct CurrentViewMode {
        AnalyticsViewMode viewMode;
        bool operator==(const CurrentViewMode&) const = default;
    };

    using Event = std::variant<ViewModeChange, CurrentViewMode>;

    // Lets either case be passed to track directly by implicit conversion.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    ViewModeAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const ViewModeAnalytics&) const = default;
};

class ViewModeAnalyticsProtocol {
public:
    virtual ~ViewModeAnalyticsProtocol() = default;
    virtual void track(const ViewModeAnalytics& event) = 0;
};

class ViewModeAnalyticsProvider final : public ViewModeAnalyticsProtocol {
public:
    explicit ViewModeAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const ViewModeAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
