/*
 * Declares the permission prompt and result events with the interface and provider that send them.
 * The two are independent cases: nothing here links a result to its prompt or checks their order,
 * so callers send both.
 */
#pragma once

#include <string>
#include <variant>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/PermissionResult.h"

namespace lumora::core {

struct MicrophoneAnalytics {
    struct PermissionPrompt {
        std::string permission;
        analytics::AnalyticsInteractionSource context;
        bool operator==(const PermissionPrompt&) const = default;
    };
    struct PermissionResult {
        std::string permission;
        // The qualifier is needed: inside this struct the plain name PermissionResult means the
        // event case, not the analytics type.
        analytics::PermissionResult result;
        analytics::AnalyticsInteractionSource context;
        bool operator==(const PermissionResult&) const = default;
    };

    using Event = std::variant<PermissionPrompt, PermissionResult>;

    // Both cases convert implicitly, so either can be handed directly to track().
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    MicrophoneAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const MicrophoneAnalytics&) const = default;
};

class MicrophoneAnalyticsProtocol {
public:
    virtual ~MicrophoneAnalyticsProtocol() = default;
    virtual void track(const MicrophoneAnalytics& event) = 0;
};

class MicrophoneAnalyticsProvider final : public MicrophoneAnalyticsProtocol {
public:
    explicit MicrophoneAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    // Gives read access to the provider's own Analytics member, valid as long as the provider
    // exists.
    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const MicrophoneAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
