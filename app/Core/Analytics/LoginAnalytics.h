/*
 * Declares the sign-in events, the authentication methods they name, and the interface and
 * provider that send them. The text table stands between the enumeration and the events, so the
 * specialization is declared before code that turns a method into text.
 */
#pragma once

#include <string>
#include <variant>

#include "Analytics/Analytics.h"
#include "Analytics/RawText.h"

namespace lumora::core {

// Sent as its raw text; never stored, so it has no JSON encoding.
enum class AnalyticsAuthMethod { apple, google, guest };

}  // namespace lumora::core

namespace lumora::analytics {
template <>
struct RawTextTable<core::AnalyticsAuthMethod> {
    using M = core::AnalyticsAuthMethod;
    // Each enumerator needs a row. The text is what goes out, so renaming an enumerator leaves
    // reports alone while editing a string changes them.
    static constexpr RawTextCase<M> cases[] = {
        {M::apple, "apple"},
        {M::google, "google"},
        {M::guest, "guest"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

struct LoginAnalytics {
    struct SignInStart {
        // Has no default value, so it must be set: SignInStart{AnalyticsAuthMethod::guest}.
        AnalyticsAuthMethod authMethod;
        bool operator==(const SignInStart&) const = default;
    };
    struct SignInComplete {
        AnalyticsAuthMethod authMethod;
        bool operator==(const SignInComplete&) const = default;
    };
    struct SignInFail {
        AnalyticsAuthMethod authMethod;
        std::string errorReason;
        bool operator==(const SignInFail&) const = default;
    };

    using Event = std::variant<SignInStart, SignInComplete, SignInFail>;

    template <class Case>
        requires std::is_constructible_v<Event, Case>
    LoginAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    // SignInStart and SignInComplete with the same method are still unequal, because the variant
    // compares the held alternative first.
    bool operator==(const LoginAnalytics&) const = default;
};

class LoginAnalyticsProtocol {
public:
    virtual ~LoginAnalyticsProtocol() = default;
    virtual void track(const LoginAnalytics& event) = 0;
};

class LoginAnalyticsProvider final : public LoginAnalyticsProtocol {
public:
    // Explicit, so an Analytics object does not turn into a provider by accident; the default
    // argument allows construction without one.
    explicit LoginAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const LoginAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
