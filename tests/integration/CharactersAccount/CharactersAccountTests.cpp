// Characters and account against the local backend peer: sign-in through the
// login view model into the roster store, the roster loader, the signed-in
// user, memory reset and account deletion, over real HTTP.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Analytics/testing/Recorders.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Backend/APIClient.h"
#include "Core/Config/AppConfig.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Account/MacOSAppleWebOAuthContract.h"
#include "Core/Account/RootViewModel.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Settings/SettingsViewModel.h"
#include "HTTPSession/HTTPSession.h"
#include "SecureStore/SecureStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/RedirectLocation.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::core {
namespace {

using analytics::testing::RecordingProvider;
using api::SessionCredentials;
using concurrencykit::Task;
using concurrencykit::testing::eventually;

// Events come out in the order they were recorded, so a test can check a whole sequence with one
// comparison and also notice an extra or repeated event.
std::vector<std::string> names(const RecordingProvider& recorder) {
    std::vector<std::string> result;
    for (const auto& call : recorder.calls()) result.push_back(call.name);
    return result;
}

// The models are used on `main`, which has a thread of its own, while the test body stays on the
// test thread and blocks for results. GoogleTest builds a new fixture for each test, so the peer,
// roster and recorded events start afresh.
class CharactersAccountTest : public ::testing::Test {
protected:
    // The main executor is a global setting. TearDown clears it while `main` still exists, so the
    // next test doesn't start with the executor of a finished one.
    void SetUp() override { concurrencykit::setMainExecutor(main); }
    void TearDown() override { concurrencykit::setMainExecutor(nullptr); }

    // Runs `fn` on the main executor and gives back its result.
    template <class F>
    auto onMain(F fn) {
        // The test thread waits here until `fn` has run, which is why callers may capture locals
        // by reference. Calling this from `main` itself would block the thread that has to run
        // `fn`.
        return concurrencykit::runBlocking([this, fn]() -> Task<decltype(fn())> {
            co_await concurrencykit::on(main);
            co_return fn();
        });
    }
    // Unlike onMain, this waits for the task `make` creates, not just for the call that creates
    // it. An exception from the task reaches the caller. T has to be written out at the call,
    // since it cannot be deduced from a lambda passed as a std::function.
    template <class T>
    T awaitOnMain(std::function<Task<T>()> make) {
        return concurrencykit::runBlocking([this, make]() -> Task<T> {
            co_await concurrencykit::on(main);
            co_return co_await make();
        });
    }

    // The two result slots are shared pointers because the login callback holds them too: it fills
    // them after makeLogin has returned its copy.
    struct SignIn {
        std::shared_ptr<LoginViewModel> model;
        // Empty until the login callback runs, so an empty value after the login has settled means
        // that no session was started.
        std::shared_ptr<std::optional<SessionCredentials>> signedIn = std::make_shared<std::optional<SessionCredentials>>();
        // The event names as they stood when the callback ran. The recorder read later could not
        // show whether an event came before or after the session was handed over.
        std::shared_ptr<std::vector<std::string>> eventsAtLogin = std::make_shared<std::vector<std::string>>();
    };

    SignIn makeLogin() {
        SignIn signIn;
        // The facade, store and recorder are taken as they are now. A test that replaces the store
        // or recorder must do so before calling makeLogin, or the model keeps working with the old
        // one.
        LoginViewModel::Dependencies dependencies{
            facade, store,
            [slot = signIn.signedIn, events = signIn.eventsAtLogin, recorder = recorder](SessionCredentials c) {
                *events = names(*recorder);
                *slot = std::move(c);
            }};
        signIn.model = onMain([&] { return LoginViewModel::make(dependencies, analytics::Analytics(recorder)); });
        return signIn;
    }

    // Call this after `authenticate` has returned on the main executor; before that there is no
    // login to wait for. It tells only that the login ended, not how, and gives false if it is
    // still running when the polling gives up.
    bool settled(const SignIn& signIn) {
        return eventually([&] { return !onMain([&] { return signIn.model->isLoggingIn(); }); });
    }

    // Declaration order matters: members are destroyed in reverse, so the executor outlives the
    // objects below it. The facade likewise needs the peer's address, and the store needs
    // `defaults`.
    std::shared_ptr<concurrencykit::SerialExecutor> main = concurrencykit::SerialExecutor::makeWithThread("main");
    peers::BackendPeer peer;
    std::shared_ptr<APIClient> facade = std::make_shared<APIClient>(peer.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<CharacterStore> store = std::make_shared<CharacterStore>(Assets::current(), defaults);
    std::shared_ptr<RecordingProvider> recorder = std::make_shared<RecordingProvider>();
};

TEST_F(CharactersAccountTest, EachSignInExchangeFillsTheRosterBeforeTheSessionStarts) {
    // `path` is the request expected to exchange the credential, `method` the expected
    // `auth_method` of the start event. Two cases share a path and two share a method, so neither
    // value alone identifies a case.
    struct Case {
        std::string name;
        std::function<void(LoginViewModel&)> authenticate;
        std::string path;
        std::string method;
    };
    const auto tokenBytes = [](std::string text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const std::vector<Case> cases = {
        {"native Apple credential",
         [&](LoginViewModel& m) {
             m.authenticate(SignInOutcome<AppleIDCredential>(
                 AppleIDCredential{tokenBytes("apple-identity"), tokenBytes("code-1"), std::string("a@example.test")}));
         },
         "api/auth/sign-in/social", "apple"},
        {"browser sign-in",
         [&](LoginViewModel& m) {
             // The same state goes into the start URL and into parseCallback, which compares it
             // with the one that comes back. redirectLocation takes the browser's place and yields
             // the callback URL.
             const std::string state = MacOSAppleWebOAuthContract::makeState();
             const auto start = MacOSAppleWebOAuthContract::startURL(peer.baseURL(), state);
             const std::string callback = testsupport::redirectLocation(*start);
             m.authenticate(MacOSAppleWebOAuthContract::parseCallback(callback, "lumora", state));
         },
         "api/auth/one-time-token/verify", "apple"},
        {"identity token", [](LoginViewModel& m) { m.authenticate(SignInOutcome<std::string>("google-identity")); },
         "api/auth/sign-in/social", "google"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store with its own defaults for each case: three characters at the end must then
        // come from this sign-in and not from the one before.
        store = std::make_shared<CharacterStore>(Assets::current(), platform::makeInMemoryUserDefaults());
        recorder = std::make_shared<RecordingProvider>();
        peer.clearRequests();
        SignIn signIn = makeLogin();
        onMain([&] {
            c.authenticate(*signIn.model);
            return 0;
        });
        ASSERT_TRUE(settled(signIn));
        ASSERT_TRUE(*signIn.signedIn);
        const auto requests = peer.requests();
        // Guards the index below: the size is unsigned, so with one request `size() - 2` would
        // wrap around to a huge number. Counting from the end allows for earlier requests; with
        // three, index 1 is the exchange and index 2 the roster.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[requests.size() - 2].path, c.path);
        EXPECT_EQ(requests.back().path, "api/characters");
        // The roster is fetched with the very token that the callback later receives, so the
        // exchange has to come first.
        EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + (*signIn.signedIn)->sessionToken);
        EXPECT_EQ(requests.back().queryItem("modelVersion"), "3.1.5");
        EXPECT_EQ(requests.back().queryItem("buildNumber"), AppConfig::current().buildVersion);
        EXPECT_EQ(onMain([&] { return store->characters().size(); }), 3u);
        EXPECT_EQ(onMain([&] { return store->loadState(); }), RosterLoadState::loaded);
        // Both events are already recorded when the callback runs, so completion is reported
        // before the session is handed over.
        EXPECT_EQ(*signIn.eventsAtLogin, (std::vector<std::string>{"sign_in_start", "sign_in_complete"}));
        ASSERT_EQ(recorder->calls().size(), 2u);
        EXPECT_EQ(recorder->calls()[0].values->at("auth_method"), analytics::AnalyticsValue(c.method));
        EXPECT_FALSE(onMain([&] { return signIn.model->error(); }));
    }
}

TEST_F(CharactersAccountTest, AQuickSecondOutcomeIsDroppedAfterItsStartEvent) {
    SignIn signIn = makeLogin();
    // Both calls run in one turn on the main executor, so the first login cannot finish in between
    // and the second outcome meets it still in progress.
    onMain([&] {
        signIn.model->authenticate(SignInOutcome<std::string>("google-1"));
        signIn.model->authenticate(SignInOutcome<std::string>("google-2"));
        return 0;
    });
    ASSERT_TRUE(settled(signIn));
    EXPECT_EQ(names(*recorder), (std::vector<std::string>{"sign_in_start", "sign_in_start", "sign_in_complete"}));
    // Counted by path because the peer also records the roster request; each comparison adds 0 or
    // 1.
    std::size_t exchanges = 0;
    for (const auto& request : peer.requests()) exchanges += request.path == "api/auth/sign-in/social";
    EXPECT_EQ(exchanges, 1u);
}

TEST_F(CharactersAccountTest, ARosterFailureAfterTheExchangeLeavesTheUserSignedOut) {
    struct Case {
        std::string name;
        peers::PeerFailure failure;
    };
    // The malformed case answers with status 200, so it fails on reading the body and not on the
    // status.
    const std::vector<Case> cases = {
        {"401", {peers::PeerFailure::Kind::status, 401, {}}},
        {"403", {peers::PeerFailure::Kind::status, 403, {}}},
        {"malformed", {peers::PeerFailure::Kind::malformedJSON, 200, {}}},
    };
    // Emptied once, before all cases, so that a character found afterwards could only have been
    // put there by a failed sign-in.
    onMain([&] {
        store->update({});
        return 0;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<RecordingProvider>();
        // The failure applies to one request, and to the roster path alone, so the credential
        // exchange before it still succeeds.
        peer.failNext(c.failure, 1, "api/characters");
        SignIn signIn = makeLogin();
        onMain([&] {
            signIn.model->authenticate(SignInOutcome<std::string>("google-identity"));
            return 0;
        });
        ASSERT_TRUE(settled(signIn));
        EXPECT_FALSE(*signIn.signedIn);
        EXPECT_TRUE(onMain([&] { return signIn.model->error(); }));
        EXPECT_EQ(names(*recorder), (std::vector<std::string>{"sign_in_start", "sign_in_fail"}));
        EXPECT_TRUE(onMain([&] { return store->characters().empty(); }));
    }
}

TEST_F(CharactersAccountTest, AOneTimeTokenSignsInOnceAndTheCallbackCasesReadAsTheContractSays) {
    using R = WebOAuthResult;
    // A predicate and not a fixed result, because the token of a success isn't known beforehand:
    // successes are checked by kind, the other outcomes by their full value.
    struct Case {
        peers::WebSignInAnswer answer;
        std::function<bool(const R&)> expected;
    };
    const auto isError = [](std::string message) {
        return [message](const R& r) { return r == R::error(message); };
    };
    const std::vector<Case> cases = {
        {peers::WebSignInAnswer::token, [](const R& r) { return std::holds_alternative<R::Success>(r.value); }},
        {peers::WebSignInAnswer::inQuery, [](const R& r) { return std::holds_alternative<R::Success>(r.value); }},
        {peers::WebSignInAnswer::cancelled, [](const R& r) { return r == R::cancelled(); }},
        {peers::WebSignInAnswer::accessDenied, isError("Web OAuth failed: access_denied")},
        {peers::WebSignInAnswer::wrongState, isError("Web OAuth state mismatch")},
        {peers::WebSignInAnswer::noToken, isError("Web OAuth returned no token")},
    };
    for (const Case& c : cases) {
        peer.answerWebSignIn(c.answer);
        const std::string state = MacOSAppleWebOAuthContract::makeState();
        const std::string callback =
            testsupport::redirectLocation(*MacOSAppleWebOAuthContract::startURL(peer.baseURL(), state));
        const R result = MacOSAppleWebOAuthContract::parseCallback(callback, "lumora", state);
        EXPECT_TRUE(c.expected(result)) << static_cast<int>(c.answer);
    }

    // The token of a successful callback verifies once; reusing it is refused.
    const std::string state = MacOSAppleWebOAuthContract::makeState();
    // The last case above set `noToken`, so this step relies on a set answer serving one sign-in
    // only. `std::get` throws if the result is not a Success.
    const R result = MacOSAppleWebOAuthContract::parseCallback(
        testsupport::redirectLocation(*MacOSAppleWebOAuthContract::startURL(peer.baseURL(), state)), "lumora", state);
    const std::string token = std::get<R::Success>(result.value).token;
    EXPECT_NO_THROW(awaitOnMain<SessionCredentials>([&] { return facade->loginAppleOneTimeToken(token); }));
    EXPECT_ANY_THROW(awaitOnMain<SessionCredentials>([&] { return facade->loginAppleOneTimeToken(token); }));
}

TEST_F(CharactersAccountTest, JoinedLoadsFetchTheRosterOnce) {
    const auto api = facade->authorize(awaitOnMain<SessionCredentials>([&] { return facade->loginAnonymously(); }), [] {});
    // Forgets the sign-in request, so that the count below covers roster requests alone.
    peer.clearRequests();
    // The delay of 300 ms keeps the first load under way while the second one is asked for.
    peer.failNext({peers::PeerFailure::Kind::delay, 200, std::chrono::milliseconds(300)}, 1, "api/characters");
    auto service = onMain([&] {
        return CharacterService::make(store, [api]() { return api->characterList("1", "3.1.5"); });
    });
    // Both loads are requested in one turn on the main executor and awaited afterwards from the
    // test thread. Both must finish, yet the peer sees one request.
    auto [first, second] = onMain([&] { return std::pair(service->initialize(), service->initialize()); });
    concurrencykit::runBlocking(first.value());
    concurrencykit::runBlocking(second.value());
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(onMain([&] { return store->characters().size(); }), 3u);

    // A refused roster fails the load and keeps the roster.
    peer.answerStatus(401, 1, "api/characters");
    // The earlier load is finished, so this call starts a new one instead of joining it, and that
    // one meets the 401.
    auto failing = onMain([&] { return service->initialize(); });
    EXPECT_THROW(concurrencykit::runBlocking(failing.value()), std::exception);
    EXPECT_EQ(onMain([&] { return store->loadState(); }), RosterLoadState::failed);
    EXPECT_EQ(onMain([&] { return store->characters().size(); }), 3u);
}

TEST_F(CharactersAccountTest, AChangedEmailReachesTheStoredSessionAndDeletionEndsInALogOut) {
    const SessionCredentials session = awaitOnMain<SessionCredentials>([&] { return facade->loginAnonymously(); });
    const auto api = facade->authorize(session, [] {});
    auto lifecycle = onMain([] {
        auto monitor = AppLifecycleMonitor::make();
        monitor->start();
        return monitor;
    });
    auto credentials = std::make_shared<CredentialStore>(defaults, platform::makeInMemorySecureStore());
    auto root = onMain([&] { return RootViewModel::make(lifecycle, credentials); });
    // The session has to be signed in and stored before the refresh below, whose new email is
    // written into it.
    awaitOnMain<void>([&] { return root->signIn(session); });

    auto users = onMain([&] {
        return CurrentUserStore::make(api, CurrentUser{session.userId, session.email, std::nullopt},
                                      [root](std::optional<std::string> email) {
                                          // The callback doesn't wait for the update to finish,
                                          // which is why the test polls for the new email instead
                                          // of reading it straight after the refresh.
                                          auto ignored = root->updateEmail(std::move(email));
                                      });
    });
    peer.setFixture("user", R"({"id": "user-1", "email": "new@example.test", "username": "ada"})");
    awaitOnMain<void>([&] { return users->refresh(); });
    ASSERT_TRUE(eventually([&] {
        return onMain([&] { return root->state().credentials && root->state().credentials->email == "new@example.test"; });
    }));
    // Reads the stored session as well, since the state in memory could change without the new
    // email having been saved.
    EXPECT_EQ(awaitOnMain<std::optional<SessionCredentials>>([&] { return credentials->credentials(); })->email,
              "new@example.test");

    // A failed refresh reaches the caller and changes nothing.
    peer.answerStatus(404, 1, "api/user");
    EXPECT_ANY_THROW(awaitOnMain<void>([&] { return users->refresh(); }));
    EXPECT_EQ(onMain([&] { return users->user()->email; }), "new@example.test");

    // Memory reset by the character's id, then deletion and logout.
    onMain([&] {
        store->update({});
        return 0;
    });
    // The character's id and asset id differ on purpose here: the path `api/relay/char-ivy` shows
    // that the reset uses the id.
    CharacterController controller(onMain([&] {
                                       AnimationCharacter c;
                                       c.id = "char-ivy";
                                       c.assetId = "asset-ivy";
                                       return c;
                                   }),
                                   {[api](std::string id) { return api->resetMemory(id); }});
    peer.clearRequests();
    awaitOnMain<void>([&] { return controller.resetMemory(); });
    EXPECT_EQ(peer.requests().back().method, "DELETE");
    EXPECT_EQ(peer.requests().back().path, "api/relay/char-ivy");

    // Declared before `settings` because the sign-out callback keeps a reference to it. The test
    // reads it after awaiting the deletion.
    std::vector<AccountAnalytics::SignOutReason> reasons;
    auto settings = onMain([&] {
        return SettingsViewModel::make(
            session.userId,
            {controller.character(), {controller.character()}, [](AnimationCharacter) {},
             [api] { return api->resetMemory("char-ivy"); }, [api] { return api->deleteAccount(); },
             [&reasons, root](AccountAnalytics::SignOutReason reason) {
                 reasons.push_back(reason);
                 auto ignored = root->logOut();
             },
             nullptr});
    });
    awaitOnMain<void>([&] { return settings->deleteAccount(); });
    EXPECT_EQ(peer.requests().back().method, "DELETE");
    EXPECT_EQ(peer.requests().back().path, "api/user");
    // Compares the whole list, so a second sign-out report would fail as well as a wrong reason.
    EXPECT_EQ(reasons, std::vector{AccountAnalytics::SignOutReason::accountDeleted});
    // The log-out is started by the callback and not awaited there, so its end has to be polled
    // for before the stored session is checked.
    ASSERT_TRUE(eventually([&] { return onMain([&] { return root->state() == RootViewModel::State::loggedOut(); }); }));
    EXPECT_FALSE(awaitOnMain<std::optional<SessionCredentials>>([&] { return credentials->credentials(); }));
}

}  // namespace
}  // namespace lumora::core
