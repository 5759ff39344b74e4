// The sign-in buttons' attempts on a hand-driven main thread and test clock:
// outcomes, the cancel press, the ten-minute limit and the web flow's errors.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "CoreBase/GenericError.h"
#include "Foundation/URLComponents.h"
#include "OAuthLoopback/OAuthLoopbackClient.h"
#include "UI/SignIn/AppleSignIn.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/GoogleSignIn.h"
#include "UI/Strings.h"
#include "URLHandler/WebAuthenticationSession.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using concurrencykit::Task;
using core::WebOAuthResult;

// Installs a hand-driven main executor for one test. Declare it first in the test, so that it is
// destroyed last and the objects under test still have an executor while they are torn down.
struct MainThread {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    MainThread() { concurrencykit::setMainExecutor(main); }
    ~MainThread() {
        // Work still queued runs while the executor is installed; only then is the global one
        // reset, so that the next test does not inherit it.
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }
    void settle() { main->runUntilIdle(); }
    // The first settle lets a newly spawned task reach its sleep before the clock moves; otherwise
    // the step would not count towards its wait. The second runs whatever the expired timers woke.
    void advance(concurrencykit::Clock::Duration by) {
        settle();
        clock->advance(by);
        settle();
    }
};

core::AppConfig webConfig() {
    core::AppConfig config;
    config.apiURL = "https://api.example.test/";
    config.appleWebAuthCallbackScheme = "lumora";
    return config;
}

std::string resolved(const core::LocalizedText& text) { return text.resolved(); }

// Reads the state back out of a start URL, so that a case can answer with the value this attempt
// really sent. Without a state item the result is empty.
std::string stateOf(const std::string& startURL) {
    const auto items = platform::URLComponents::parse(startURL)->queryItems().value();
    for (const auto& item : items) {
        if (item.name == "state") return item.value.value_or("");
    }
    return {};
}

// The web flow: the callback each case's browser ends on, built from the attempt's start URL.
TEST(AppleWebSignIn, EachCallbackAndFailureBecomesItsResult) {
    MainThread thread;
    struct Case {
        const char* name;
        // Receives the state taken from the start URL; a case that ignores it answers with the
        // fixed state "x" to force a mismatch.
        std::function<std::string(const std::string& state)> callback;  // empty: throws `failure`
        std::exception_ptr failure;
        WebOAuthResult expected;
    };
    const std::vector<Case> cases{
        {"token", [](const std::string& s) { return "lumora://auth/callback#state=" + s + "&token=t1"; }, nullptr,
         WebOAuthResult::success("t1")},
        {"scheme in other case", [](const std::string& s) { return "LUMORA://auth/callback#state=" + s + "&token=t2"; },
         nullptr, WebOAuthResult::success("t2")},
        {"cancelled", [](const std::string& s) { return "lumora://auth/callback#state=" + s + "&error=cancelled"; }, nullptr,
         WebOAuthResult::cancelled()},
        {"cancelled, wrong state", [](const std::string&) { return std::string("lumora://auth/callback#state=x&error=cancelled"); },
         nullptr, WebOAuthResult::error("Web OAuth state mismatch")},
        {"token, wrong state", [](const std::string&) { return std::string("lumora://auth/callback#state=x&token=t"); }, nullptr,
         WebOAuthResult::error("Web OAuth state mismatch")},
        {"session cancelled", nullptr, std::make_exception_ptr(concurrencykit::CancellationError()), WebOAuthResult::cancelled()},
        {"no browser", nullptr,
         std::make_exception_ptr(platform::WebAuthenticationError(platform::WebAuthenticationError::Code::cannotOpen)),
         WebOAuthResult::error(platform::WebAuthenticationError(platform::WebAuthenticationError::Code::cannotOpen).what())},
        {"already running", nullptr,
         std::make_exception_ptr(platform::WebAuthenticationError(platform::WebAuthenticationError::Code::alreadyRunning)),
         WebOAuthResult::error(platform::WebAuthenticationError(platform::WebAuthenticationError::Code::alreadyRunning).what())},
    };
    // A fresh model serves each case. "token" echoes the sent state and succeeds with "t1".
    // "cancelled, wrong state" answers with "x" and must give the mismatch error, not a
    // cancellation, so the state has to be judged before the callback's error. "scheme in other
    // case" shows that LUMORA matches the configured lumora.
    for (const Case& c : cases) {
        auto model = std::make_shared<AppleWebSignInViewModel>();
        std::vector<std::string> starts;
        const auto result = concurrencykit::runBlocking(model->signIn(
            webConfig(), [&](std::string start, std::string scheme) -> Task<std::string> {
                EXPECT_EQ(scheme, "lumora");
                starts.push_back(start);
                // Throwing from inside the coroutine makes the failure surface where signIn awaits
                // the browser, as a real session's error would.
                if (!c.callback) std::rethrow_exception(c.failure);
                co_return c.callback(stateOf(start));
            }));
        EXPECT_EQ(result, c.expected) << c.name;
        // Fatal, because the checks below read starts[0], which does not exist if the browser was
        // not opened.
        ASSERT_EQ(starts.size(), 1u) << c.name;
        const std::string state = stateOf(starts[0]);
        EXPECT_EQ(state.size(), 32u);
        // These characters would need escaping in a query or could be misread there, so the state
        // must do without them.
        EXPECT_EQ(state.find_first_of("+/="), std::string::npos);
        // The configured address ends in a slash and the path starts after it, so exactly one
        // slash may stand before "auth".
        EXPECT_TRUE(starts[0].starts_with("https://api.example.test/auth/macos/start?provider=apple&state=")) << starts[0];
    }
}

TEST(AppleWebSignIn, AConfigurationThatCannotWorkFailsWithoutOpeningABrowser) {
    MainThread thread;
    auto model = std::make_shared<AppleWebSignInViewModel>();
    // Counts browser openings over both configurations; it must still be 0 at the end, since each
    // fault has to be found before authenticate is called.
    int opened = 0;
    const auto authenticate = [&](std::string, std::string) -> Task<std::string> {
        ++opened;
        co_return std::string();
    };
    core::AppConfig noScheme = webConfig();
    // Only the scheme is removed and the address stays valid, so the expected message can come
    // from the scheme check alone.
    noScheme.appleWebAuthCallbackScheme.clear();
    EXPECT_EQ(concurrencykit::runBlocking(model->signIn(noScheme, authenticate)),
              WebOAuthResult::error(resolved(Strings::loginErrorWebCallbackSchemeMissing())));
    core::AppConfig badURL = webConfig();
    // Starts again from a complete configuration, so the scheme is present and the address is the
    // only fault.
    badURL.apiURL = "not a url";
    EXPECT_EQ(concurrencykit::runBlocking(model->signIn(badURL, authenticate)),
              WebOAuthResult::error(resolved(Strings::loginErrorWebURLInvalid())));
    EXPECT_EQ(opened, 0);
}

// A browser that never answers: the attempt waits until it is pressed again or times out.
struct WaitingSession {
    // Continuations of the attempts now waiting. Nothing answers them, so they resume only through
    // the cancellation handler, which throws CancellationError into each.
    std::vector<concurrencykit::Continuation<std::string>> waiting;
    AppleWebSignInViewModel::Authenticate authenticate() {
        return [this](std::string, std::string) -> Task<std::string> {
            co_return co_await concurrencykit::withCancellationHandler(
                concurrencykit::withContinuation<std::string>(
                    [this](concurrencykit::Continuation<std::string> c) { waiting.push_back(c); }),
                [this] {
                    for (auto& c : waiting) c.resumeThrowing(concurrencykit::CancellationError());
                });
        };
    }
};

TEST(SignInAttempt, ASecondPressCancelsTheWaitingAttemptAndTenMinutesEndIt) {
    MainThread thread;
    // Both ways of ending share one script up to minute nine, then part: a cancel call, or one
    // more minute on the clock.
    for (const bool byPress : {true, false}) {
        WaitingSession browser;
        // This attempt stands in for the button's own and uses the test clock, so its ten minutes
        // pass only through advance. The model's own attempt stays idle because signIn is called
        // directly.
        SignInAttempt attempt(thread.clock);
        std::vector<WebOAuthResult> results;
        auto model = std::make_shared<AppleWebSignInViewModel>();
        // The closure needs a name: the coroutine reads its captures through the closure object,
        // and a temporary would be gone when the task resumes.
        const auto run = [&]() -> Task<void> {
            results.push_back(co_await model->signIn(webConfig(), browser.authenticate()));
        };
        attempt.start(run());
        thread.settle();
        EXPECT_TRUE(attempt.isRunning());
        // Had this second task run as well, it would add a second result and break the count of
        // one below.
        attempt.start(run());  // ignored while one runs
        // At nine minutes the limit must not have struck; the extra minute below brings the total
        // to exactly ten.
        thread.advance(9min);
        EXPECT_TRUE(results.empty());
        if (byPress) {
            attempt.cancel();
            thread.settle();
        } else {
            thread.advance(1min);
        }
        ASSERT_EQ(results.size(), 1u) << byPress;
        // Both endings must look the same to the owner: the time limit is reported as a
        // cancellation, not as an error.
        EXPECT_EQ(results[0], WebOAuthResult::cancelled());
        EXPECT_FALSE(attempt.isRunning());
        // A finished attempt must take its timer with it; one left behind would still be pending
        // on the shared test clock in the next round.
        EXPECT_EQ(thread.clock->pendingTimers(), 0u);
    }
}

class TestAuthorizer final : public AppleIDAuthorizing {
public:
    // One entry per performRequests call, holding the requests of that call, so both the number of
    // calls and their content can be checked.
    std::vector<std::vector<AppleIDRequest>> calls;
    std::function<core::AppleAuthorization()> answer;
    Task<core::AppleAuthorization> performRequests(std::vector<AppleIDRequest> requests) override {
        calls.push_back(requests);
        // answer may throw instead of returning; the exception then reaches whoever awaits the
        // task.
        co_return answer();
    }
};

TEST(AppleSignIn, OneRequestForEmailAndNameAndEachOutcomeOnceWithTheButtonFreeAgain) {
    MainThread thread;
    auto authorizer = std::make_shared<TestAuthorizer>();
    auto model = std::make_shared<AppleSignInModel>(authorizer, thread.clock);
    std::vector<core::SignInOutcome<core::AppleIDCredential>> outcomes;
    const auto press = [&] { model->press([&](auto outcome) { outcomes.push_back(std::move(outcome)); }); };

    authorizer->answer = [] { return core::AppleAuthorization{core::AppleIDCredential{{{1, 2}}, std::nullopt, "a@b.c"}}; };
    press();
    // True before the executor has run anything, since the attempt is marked as running during the
    // press itself.
    EXPECT_TRUE(model->isPerformingSignIn());
    press();  // no effect while performing
    thread.settle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(std::get<core::AppleIDCredential>(outcomes[0]).email, "a@b.c");
    EXPECT_FALSE(model->isPerformingSignIn());
    // One call after two presses shows that the second one started nothing.
    ASSERT_EQ(authorizer->calls.size(), 1u);
    EXPECT_EQ(authorizer->calls[0], (std::vector<AppleIDRequest>{{{AppleIDScope::email, AppleIDScope::fullName}}}));

    // An authorization without a credential must end as the unsupported-method error instead of
    // being taken for a success.
    authorizer->answer = [] { return core::AppleAuthorization{}; };
    press();
    thread.settle();
    // Code 1001 has to be recognised as the user's cancellation by the login view model, which is
    // checked last for this outcome.
    authorizer->answer = []() -> core::AppleAuthorization { throw core::AppleAuthorizationError(1001, "cancelled"); };
    press();
    thread.settle();
    // Three presses that took effect, three outcomes: index 0 is the credential, 1 the unsupported
    // method, 2 the cancellation.
    ASSERT_EQ(outcomes.size(), 3u);
    try {
        // rethrow_exception does not return, so an error of another type leaves the try block and
        // fails the test.
        std::rethrow_exception(std::get<std::exception_ptr>(outcomes[1]));
    } catch (const core::GenericError& error) {
        EXPECT_EQ(error.text, resolved(Strings::loginErrorUnsupportedMethod()));
    }
    EXPECT_TRUE(core::LoginViewModel::isCancellation(std::get<std::exception_ptr>(outcomes[2])));

    // With no authorizer at all, signIn still returns an outcome that holds the error instead of
    // throwing.
    auto unsupported = std::make_shared<AppleSignInModel>(nullptr);
    const auto none = concurrencykit::runBlocking(unsupported->signIn());
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(none)), core::GenericError);
}

TEST(GoogleSignIn, WithoutAWindowTheClientIsNotAskedAndAnEmptyIdConfiguresNothing) {
    MainThread thread;
    auto client = platform::OAuthLoopbackClient::make({});
    core::AppConfig config;
    config.googleAuthorizationURL = "https://id.example.test/authorize";
    // The endpoint is filled in, so the empty id alone must be what stops the configuration.
    GoogleSignInBridge::configure("", config, client);
    EXPECT_FALSE(client->isConfigured());

    auto model = std::make_shared<GoogleSignInModel>(client, thread.clock);
    // The client is unconfigured here as well, yet the window error is expected: the window is
    // checked before the client is used.
    const auto outcome = concurrencykit::runBlocking(model->signIn(false));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const core::GenericError& error) {
        EXPECT_EQ(error.text, resolved(Strings::loginErrorNoWindow()));
    }
    // An unconfigured client fails with its code, handed on as the provider error.
    const auto unconfigured = concurrencykit::runBlocking(model->signIn(true));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(unconfigured));
    } catch (const core::IdentityProviderSignInError& error) {
        EXPECT_EQ(error.code, -10);
    }
    // Same client and config as in the first call; only the id differs, and now the configuration
    // is taken.
    GoogleSignInBridge::configure("client", config, client);
    EXPECT_TRUE(client->isConfigured());
}

}  // namespace
}  // namespace lumora::ui
