#pragma once

// Turns the outcome of an outside identity provider into a backend session:
// exchanges it for session credentials, loads the roster once with the new
// session into the roster store, reports the sign-in analytics, and hands the
// credentials to `login`. One exchange at a time; main thread only.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "API/SessionCredentials.h"
#include "Analytics/Analytics.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Analytics/LoginAnalytics.h"
#include "Core/Account/MacOSAppleWebOAuthContract.h"

namespace lumora::core {

class CharacterStore;
class UnauthorizedAPI;

// What a native Apple sign-in hands over. Nothing on this desktop produces
// these; they keep the view model's contract whole for a provider that does.
struct AppleIDCredential {
    std::optional<std::vector<std::uint8_t>> identityToken;
    std::optional<std::vector<std::uint8_t>> authorizationCode;
    std::optional<std::string> email;
};
struct AppleAuthorization {
    // Absent: the authorization carried another kind of credential.
    std::optional<AppleIDCredential> appleIDCredential;
};

// A native Apple sign-in that failed; 1001 is the user's cancellation.
class AppleAuthorizationError : public std::runtime_error {
public:
    static constexpr int canceledCode = 1001;
    AppleAuthorizationError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

// The outside identity provider's sign-in client failed; -5 is the user's cancellation.
class IdentityProviderSignInError : public std::runtime_error {
public:
    static constexpr int canceledCode = -5;
    IdentityProviderSignInError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

// A value or the failure that took its place.
template <class T>
using SignInOutcome = std::variant<T, std::exception_ptr>;

class LoginViewModelType {
public:
    virtual ~LoginViewModelType() = default;
    virtual const std::optional<std::string>& error() const = 0;
    virtual void setError(std::optional<std::string> error) = 0;
    virtual bool isLoggingIn() const = 0;
    virtual void authenticate(const SignInOutcome<AppleAuthorization>& outcome) = 0;
    virtual void authenticate(const SignInOutcome<AppleIDCredential>& outcome) = 0;
    virtual void authenticate(const WebOAuthResult& result) = 0;
    // The identity provider's identity token.
    virtual void authenticate(const SignInOutcome<std::string>& identityToken) = 0;
    // Told after `error` or `isLoggingIn` changed.
    virtual concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) = 0;
    virtual void removeObserver(concurrencykit::ChangeObservers::Token token) = 0;
};

class LoginViewModel final : public LoginViewModelType, public std::enable_shared_from_this<LoginViewModel> {
    struct Private {};

public:
    struct Dependencies {
        std::shared_ptr<UnauthorizedAPI> api;
        std::shared_ptr<CharacterStore> characterStore;
        std::function<void(api::SessionCredentials)> login;
    };

    static std::shared_ptr<LoginViewModel> make(Dependencies dependencies,
                                                analytics::Analytics analytics = analytics::Analytics());
    LoginViewModel(Private, Dependencies dependencies, analytics::Analytics analytics);

    const std::optional<std::string>& error() const override { return error_; }
    // Also logs a present message.
    void setError(std::optional<std::string> error) override;
    bool isLoggingIn() const override { return isLoggingIn_; }

    void authenticate(const SignInOutcome<AppleAuthorization>& outcome) override;
    void authenticate(const SignInOutcome<AppleIDCredential>& outcome) override;
    void authenticate(const WebOAuthResult& result) override;
    void authenticate(const SignInOutcome<std::string>& identityToken) override;

    // A task cancellation, a cancelled native Apple sign-in, or a cancelled
    // identity-provider sign-in.
    static bool isCancellation(std::exception_ptr error);

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) override {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) override { observers_.remove(token); }

private:
    using Exchange = std::function<concurrencykit::Task<api::SessionCredentials>(UnauthorizedAPI&)>;

    void performLogin(AnalyticsAuthMethod method, Exchange exchange);
    void failApple(std::exception_ptr error);
    void setLoggingIn(bool value);
    static concurrencykit::Task<void> pipeline(std::shared_ptr<LoginViewModel> self, AnalyticsAuthMethod method,
                                               Exchange exchange);

    std::optional<std::string> error_;
    bool isLoggingIn_ = false;
    Dependencies dependencies_;
    std::shared_ptr<LoginAnalyticsProvider> analytics_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
