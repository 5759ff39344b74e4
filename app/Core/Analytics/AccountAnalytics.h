/*
 * Declares the account events, the interface that accepts them and the provider that forwards them
 * to Analytics. A caller builds a case, which converts to AccountAnalytics, and passes it to
 * track(). The raw text table at the end gives the sign-out reasons their external spelling.
 */
#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/RawText.h"

namespace lumora::core {

// Account events. Each case is a small struct; the enumeration holds one.
struct AccountAnalytics {
    enum class SignOutReason { settings, accountDeleted, sessionExpired, noCharacters, onboardingExit };

    struct SignOut {
        SignOutReason method;
        bool operator==(const SignOut&) const = default;
    };

    using Event = std::variant<SignOut>;

    // Not explicit, so SignOut{...} can be passed straight to track(). The constraint rejects
    // types that the variant cannot hold.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    AccountAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    bool operator==(const AccountAnalytics&) const = default;
};

class AccountAnalyticsProtocol {
public:
    virtual ~AccountAnalyticsProtocol() = default;
    virtual void track(const AccountAnalytics& event) = 0;
};

class AccountAnalyticsProvider final : public AccountAnalyticsProtocol {
public:
    explicit AccountAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const AccountAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

void to_json(nlohmann::json& json, AccountAnalytics::SignOutReason value);
void from_json(const nlohmann::json& json, AccountAnalytics::SignOutReason& value);

}  // namespace lumora::core

namespace lumora::analytics {
// A specialization has to be declared in a namespace enclosing the primary template, so this sits
// outside core.
template <>
struct RawTextTable<core::AccountAnalytics::SignOutReason> {
    using R = core::AccountAnalytics::SignOutReason;
    // Spelling differs between code and text: accountDeleted pairs with "account_deleted". A new
    // reason needs its own row here.
    static constexpr RawTextCase<R> cases[] = {
        {R::settings, "settings"},
        {R::accountDeleted, "account_deleted"},
        {R::sessionExpired, "session_expired"},
        {R::noCharacters, "no_characters"},
        {R::onboardingExit, "onboarding_exit"},
    };
};
}  // namespace lumora::analytics
