/*
 * Defines the messenger-bot events as a variant, an abstract sink for them and the provider that
 * forwards to an Analytics object. The three cases have identical fields, so the type of the
 * active case is what tells a start from an unlink. Callers that hold the abstract class can be
 * given another sink without change.
 */
#pragma once

#include <variant>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsInteractionSource.h"

namespace lumora::core {

// Events of linking the character to the messenger bot.
struct TelegramAnalytics {
    struct TelegramLinkStart {
        analytics::AnalyticsInteractionSource source;
        bool operator==(const TelegramLinkStart&) const = default;
    };
    struct TelegramChatStart {
        analytics::AnalyticsInteractionSource source;
        bool operator==(const TelegramChatStart&) const = default;
    };
    struct TelegramUnlink {
        analytics::AnalyticsInteractionSource source;
        bool operator==(const TelegramUnlink&) const = default;
    };

    using Event = std::variant<TelegramLinkStart, TelegramChatStart, TelegramUnlink>;

    // Implicit on purpose of use: a call such as track(TelegramUnlink{source}) wraps the case
    // without naming TelegramAnalytics. Types the variant cannot be built from are refused by the
    // constraint.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    TelegramAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const TelegramAnalytics&) const = default;
};

class TelegramAnalyticsProtocol {
public:
    virtual ~TelegramAnalyticsProtocol() = default;
    virtual void track(const TelegramAnalytics& event) = 0;
};

class TelegramAnalyticsProvider final : public TelegramAnalyticsProtocol {
public:
    explicit TelegramAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const TelegramAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
