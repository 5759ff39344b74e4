// The sign-in buttons' flows over real sockets: the installed-app sign-in
// (PKCE, loopback redirect) against the identity peer, opened by a child
// process that plays the browser, and the web Apple sign-in against the
// backend peer's start page; both hand their outcome to the real login view
// model, which signs in with the backend peer.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "CoreBase/GenericError.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Foundation/URLComponents.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "OAuthLoopback/OAuthLoopbackClient.h"
#include "OAuthLoopback/OAuthLoopbackError.h"
#include "OAuthLoopback/PKCE.h"
#include "OAuthLoopback/QtLoopbackListener.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "UI/SignIn/GoogleSignIn.h"
#include "UI/Strings.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "UserDefaults/UserDefaults.h"
#include "Workspace/Workspace.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/identity/IdentityPeer.h"
#include "tests/support/FollowingWorkspace.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace {

namespace fs = std::filesystem;
using concurrencykit::Task;
using concurrencykit::testing::eventually;

// A missing or unreadable file gives an empty vector instead of an error, so a test can poll the
// browser's replies before the script has written any.
std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Whether anything accepts a connection on 127.0.0.1:`port`.
bool listening(int port) {
    // The kernel completes the handshake for a listening socket, so true means the port is open,
    // even if the application never gets to accept this connection. No bytes are sent.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// One raw request to 127.0.0.1:`port`; the reply's status line.
std::string statusLine(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // A refused connection returns an empty string, which matches no expected status line, so a
    // closed port shows up as a failed comparison in the test.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Reading goes on until the server closes the connection or recv fails, so the server must
    // close after replying. "HTTP/1.1 400 Bad Request\r\n..." is then cut at the first CRLF; a
    // reply without one is returned whole.
    std::string reply;
    char buffer[1024];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

// GoogleTest builds a new fixture for each test, so executor, peers and folder are fresh per test.
// Cases looped inside one test share them, which is why those loops wait for an attempt to end
// before the next begins.
class SignInFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        concurrencykit::setMainExecutor(main);
        // The browser: GET the authorization page, then GET its redirect on the loopback port; each status line is kept.
        browser = folder.path() / "browser";
        replies = folder.path() / "replies";
        std::ofstream(browser) << "#!/bin/bash\nset -u\nreplies='" << replies.string() << R"('
get() {  # url -> "status|location"
  local rest=${1#http://127.0.0.1:} port path status= location=
  port=${rest%%/*}; path=${rest#*/}
  exec 3<>/dev/tcp/127.0.0.1/$port || return 1
  printf 'GET /%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$path" "$port" >&3
  IFS= read -r status <&3
  while IFS= read -r line <&3; do
    line=${line%$'\r'}
    [ -z "$line" ] && break
    case $line in Location:*) location=${line#Location: } ;; esac
  done
  exec 3<&-
  echo "${status%$'\r'}|$location"
}
first=$(get "$1") || exit 1
echo "authorize ${first%%|*}" >> "$replies"
next=${first#*|}
[ -z "$next" ] && exit 0
second=$(get "$next") || { echo "loopback unreachable" >> "$replies"; exit 0; }
echo "loopback ${second%%|*}" >> "$replies"
)";
        // The temporary stream is closed at the end of its statement, so the whole script is on
        // disk before it becomes executable and is handed to the workspace.
        fs::permissions(browser, fs::perms::owner_all);
        // The script is the command the workspace opens URLs with, and it takes the authorization
        // URL as its first argument.
        client = platform::OAuthLoopbackClient::make({platform::makeDesktopWorkspace({browser.string()}, 20000),
                                                      http::sharedNetworking(), platform::listenOnLoopback});
        core::AppConfig config;
        config.googleAuthorizationURL = identity.authorizationURL();
        config.googleTokenURL = identity.tokenURL();
        config.googleClientSecret = "lumora-test-secret";
        // The tests look for these values again: the client id must appear in the authorization
        // query, the secret must appear in no log line.
        GoogleSignInBridge::configure("lumora-test-client", config, client);
    }
    void TearDown() override {
        // The attempts' last jobs have run before the main thread goes.
        concurrencykit::runBlocking([this]() -> Task<void> { co_await concurrencykit::on(main); });
        // Cleared only after the hop above, which queues behind the jobs already posted to this
        // serial executor. A job that still looked up the main executor after this line would find
        // none.
        concurrencykit::setMainExecutor(nullptr);
    }

    template <class F>
    auto onMain(F fn) {
        // Blocks the calling thread until fn has run on the main executor and hands back its
        // value. That is why callers can capture their locals by reference, and why the models'
        // state is read through here and not directly from the test thread.
        return concurrencykit::runBlocking([this, fn]() -> Task<decltype(fn())> {
            co_await concurrencykit::on(main);
            co_return fn();
        });
    }

    // The real login view model over the backend peer.
    struct Login {
        std::shared_ptr<core::LoginViewModel> model;
        // Held by shared pointer because the view model's callback writes to it while the test
        // reads it. Copies of Login therefore see the same slot.
        std::shared_ptr<std::optional<api::SessionCredentials>> signedIn =
            std::make_shared<std::optional<api::SessionCredentials>>();
        // Only failures are added here, so a test of a successful Google sign-in has to wait on
        // signedIn instead. webResults takes successes as well.
        std::shared_ptr<std::vector<std::exception_ptr>> googleOutcomes = std::make_shared<std::vector<std::exception_ptr>>();
        std::shared_ptr<std::vector<core::WebOAuthResult>> webResults = std::make_shared<std::vector<core::WebOAuthResult>>();
    };
    Login makeLogin() {
        Login login;
        // The in-memory defaults start empty for each login, so nothing one case stores there
        // reaches the next. The API client is shared by the logins of a test.
        core::LoginViewModel::Dependencies dependencies{
            facade, std::make_shared<core::CharacterStore>(core::Assets::current(), platform::makeInMemoryUserDefaults()),
            [slot = login.signedIn](api::SessionCredentials credentials) { *slot = std::move(credentials); }};
        login.model = onMain([&] { return core::LoginViewModel::make(dependencies); });
        return login;
    }
    // What the step does with the Google button's outcome.
    GoogleSignInModel::Completion googleCompletion(const Login& login) {
        // Captures the shared pointers and not the Login, so the completion stays valid however
        // long the attempt keeps it. The failure is recorded before authenticate runs in the same
        // call; once a test sees it from the main executor, the view model has been told too.
        return [model = login.model, outcomes = login.googleOutcomes](core::SignInOutcome<std::string> outcome) {
            if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) outcomes->push_back(*failure);
            model->authenticate(outcome);
        };
    }
    bool settled(const Login& login) {
        // Also true before a login has begun, so callers first wait for an outcome or a session
        // and only then for this.
        return eventually([&] { return !onMain([&] { return login.model->isLoggingIn(); }); });
    }
    std::optional<std::string> error(const Login& login) {
        return onMain([&] { return login.model->error(); });
    }
    static int code(std::exception_ptr failure) {
        // An exception_ptr can only be inspected by rethrowing it. The pointer must not be null;
        // any exception other than the provider's own type gives 0.
        try {
            std::rethrow_exception(failure);
        } catch (const core::IdentityProviderSignInError& error) {
            return error.code;
        } catch (...) {
            return 0;
        }
    }

    // Members are destroyed in reverse order, so the executor declared first outlives the peers
    // and clients below it.
    std::shared_ptr<concurrencykit::SerialExecutor> main = concurrencykit::SerialExecutor::makeWithThread("main");
    testsupport::TemporaryFolder folder{"lumora-sign-in"};
    fs::path browser;
    fs::path replies;
    peers::BackendPeer backend;
    peers::IdentityPeer identity;
    // Must stay declared after backend, because this initializer asks the peer for its address.
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(backend.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<platform::OAuthLoopbackClient> client;
};

TEST_F(SignInFlowTest, TheInstalledAppSignInEndsInABackendSessionWithAVerifiedPKCEExchange) {
    // Created before the attempt starts, so the check at the end covers what the whole flow logs.
    fernhollowlogger::testing::ScopedCapturingLog log;
    Login login = makeLogin();
    auto model = onMain([&] { return std::make_shared<GoogleSignInModel>(client); });
    onMain([&] {
        model->press(true, googleCompletion(login));
        return 0;
    });
    ASSERT_TRUE(eventually([&] { return login.signedIn->has_value(); }));
    ASSERT_TRUE(settled(login));
    EXPECT_FALSE(error(login));
    EXPECT_TRUE(eventually([&] { return !onMain([&] { return model->isPerformingSignIn(); }); }));

    const auto queries = identity.authorizeQueries();
    ASSERT_EQ(queries.size(), 1u);
    const auto& query = queries[0];
    EXPECT_EQ(query.at("client_id"), "lumora-test-client");
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("scope"), "openid email profile");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("state").size(), 32u);
    const auto redirect = platform::URLComponents::parse(query.at("redirect_uri"));
    ASSERT_TRUE(redirect && redirect->port());
    EXPECT_EQ(redirect->host(), "127.0.0.1");
    EXPECT_EQ(redirect->percentEncodedPath(), "/");
    const auto forms = identity.tokenForms();
    ASSERT_EQ(forms.size(), 1u);
    // Recomputes the challenge from the verifier sent to the token endpoint and compares it with
    // the one sent at the start. This ties the two requests to one attempt, as does the identical
    // redirect_uri with its port.
    EXPECT_EQ(platform::codeChallengeS256(forms[0].at("code_verifier")), query.at("code_challenge"));
    EXPECT_EQ(forms[0].at("redirect_uri"), query.at("redirect_uri"));
    EXPECT_TRUE(identity.tokenRefusals().empty());
    EXPECT_EQ(readLines(replies), (std::vector<std::string>{"authorize HTTP/1.1 302 Found", "loopback HTTP/1.1 200 OK"}));
    EXPECT_FALSE(listening(*redirect->port())) << "the listener closes after its one request";

    // The backend got the identity token the provider issued.
    const auto issued = identity.issuedIDTokens();
    ASSERT_EQ(issued.size(), 1u);
    // Without this flag the loop would pass even if no social sign-in request had reached the
    // backend.
    bool exchanged = false;
    for (const auto& request : backend.requests()) {
        if (request.path != "api/auth/sign-in/social") continue;
        exchanged = true;
        EXPECT_NE(request.body.find("\"google\""), std::string::npos);
        EXPECT_NE(request.body.find(issued[0]), std::string::npos);
    }
    EXPECT_TRUE(exchanged);
    // The authorization code, verifier, identity token, state and client secret are all values
    // this run really used, so a match in any line is a leak into the log.
    for (const auto& line : log->lines()) {
        for (const std::string& secret : {forms[0].at("code"), forms[0].at("code_verifier"), issued[0], query.at("state"),
                                          std::string("lumora-test-secret")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

TEST_F(SignInFlowTest, DenialsAndBadAnswersEndAsCancellationsOrShownErrors) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int code;                           // of the outcome's provider error; 0: another error
        std::optional<std::string> shown;   // the view model's error; none for a cancellation
    };
    // A denial gives code -5 and shows nothing, while the other cases show a message. The missing
    // identity token expects 0 because that failure is not a provider error. The token cases
    // arrange nothing for the authorization step, so they rely on it succeeding again after "no
    // code".
    const std::vector<Case> cases{
        {"access denied", [&] { identity.answerAuthorize(peers::AuthorizeAnswer::accessDenied); }, -5, std::nullopt},
        {"no code", [&] { identity.answerAuthorize(peers::AuthorizeAnswer::noCode); }, -14,
         platform::OAuthLoopbackError(-14).what()},
        {"no identity token", [&] { identity.answerToken(peers::TokenAnswer::noIdToken); }, 0,
         Strings::loginErrorInvalidToken().resolved()},
        {"token refused", [&] { identity.answerToken(peers::TokenAnswer::badRequest); }, -15,
         platform::OAuthLoopbackError(-15, "invalid_request").what()},
        {"token reply not JSON", [&] { identity.answerToken(peers::TokenAnswer::malformedJSON); }, -16,
         platform::OAuthLoopbackError(-16).what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Login login = makeLogin();
        auto model = onMain([&] { return std::make_shared<GoogleSignInModel>(client); });
        onMain([&] {
            model->press(true, googleCompletion(login));
            return 0;
        });
        ASSERT_TRUE(eventually([&] { return onMain([&] { return login.googleOutcomes->size(); }) == 1u; }));
        ASSERT_TRUE(settled(login));
        EXPECT_EQ(code(onMain([&] { return login.googleOutcomes->front(); })), c.code);
        EXPECT_EQ(error(login), c.shown);
        EXPECT_FALSE(login.signedIn->has_value());
        // All cases use the one client, so the next press must not come while this attempt is
        // still running.
        EXPECT_TRUE(eventually([&] { return !client->isRunning(); }));
    }
}

TEST_F(SignInFlowTest, AWrongStateKeepsTheAttemptWaitingUntilAPressOrTenMinutesCancelIt) {
    for (const bool byPress : {true, false}) {
        SCOPED_TRACE(byPress ? "press" : "time limit");
        // Both rounds use the same file. Left in place, the first round's two lines would satisfy
        // the wait below before the second round's browser had run.
        fs::remove(replies);
        identity.answerAuthorize(peers::AuthorizeAnswer::wrongState);
        // A hand-driven clock lets the time limit pass without real waiting. The press round never
        // advances it, so only the press can end that attempt.
        auto clock = std::make_shared<concurrencykit::TestClock>();
        Login login = makeLogin();
        auto model = onMain([&] { return std::make_shared<GoogleSignInModel>(client, clock); });
        onMain([&] {
            model->press(true, googleCompletion(login));
            return 0;
        });
        ASSERT_TRUE(eventually([&] { return readLines(replies).size() == 2; }));
        EXPECT_EQ(readLines(replies)[1], "loopback HTTP/1.1 400 Bad Request");
        // The peer keeps the queries of both rounds, so the last one belongs to this attempt and
        // carries its port.
        const int port = *platform::URLComponents::parse(identity.authorizeQueries().back().at("redirect_uri"))->port();
        // Other requests are refused too, and the port stays open.
        EXPECT_EQ(statusLine(port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
        // An overlong request line gets the same refusal, and the check after it shows that the
        // attempt has survived all three bad requests.
        EXPECT_EQ(statusLine(port, "GET /?state=" + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
        EXPECT_TRUE(onMain([&] { return model->isPerformingSignIn(); }));
        if (byPress) {
            onMain([&] {
                // A second press on the same model while it is signing in cancels the attempt.
                // Both completions write to the same list, so the single outcome awaited below
                // counts for either.
                model->press(true, googleCompletion(login));
                return 0;
            });
        } else {
            // Checks both sides of the limit: after 9 minutes there is no outcome yet, and 9 + 1 =
            // 10 minutes brings the cancellation.
            clock->advance(std::chrono::minutes(9));
            EXPECT_TRUE(onMain([&] { return login.googleOutcomes->empty(); }));
            clock->advance(std::chrono::minutes(1));
        }
        ASSERT_TRUE(eventually([&] { return onMain([&] { return login.googleOutcomes->size(); }) == 1u; }));
        EXPECT_EQ(code(onMain([&] { return login.googleOutcomes->front(); })), -5);
        ASSERT_TRUE(settled(login));
        EXPECT_FALSE(error(login)) << "a cancellation shows nothing";
        EXPECT_TRUE(eventually([&] { return !listening(port); }));
        EXPECT_TRUE(eventually([&] { return !onMain([&] { return model->isPerformingSignIn(); }); }));
    }
}

TEST_F(SignInFlowTest, TheWebAppleSignInRunsTheLoginViewModelForEachStartPageAnswer) {
    // Workspace and session are given this same relay, and all cases reuse the one session.
    auto relay = std::make_shared<platform::OpenedURLRelay>();
    auto session = platform::WebAuthenticationSession::make(std::make_shared<testsupport::FollowingWorkspace>(relay), relay);
    core::AppConfig config;
    config.apiURL = backend.baseURL();
    config.appleWebAuthCallbackScheme = "lumora";
    struct Case {
        peers::WebSignInAnswer answer;
        bool signsIn;
        std::optional<std::string> shown;
    };
    // Three outcomes are told apart: a session, a silent cancellation, and a failure with its
    // text. Only the first two answers sign in.
    const std::vector<Case> cases{
        {peers::WebSignInAnswer::token, true, std::nullopt},
        {peers::WebSignInAnswer::inQuery, true, std::nullopt},
        {peers::WebSignInAnswer::cancelled, false, std::nullopt},
        {peers::WebSignInAnswer::accessDenied, false, "Web OAuth failed: access_denied"},
        {peers::WebSignInAnswer::wrongState, false, "Web OAuth state mismatch"},
        {peers::WebSignInAnswer::noToken, false, "Web OAuth returned no token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        backend.answerWebSignIn(c.answer);
        Login login = makeLogin();
        auto model = onMain([&] { return std::make_shared<AppleWebSignInViewModel>(); });
        onMain([&] {
            // Each result is recorded, successes included, so the same wait for one entry works
            // for all cases. Recording comes before authenticate, as with the Google button.
            model->press(config, session, [model = login.model, results = login.webResults](core::WebOAuthResult result) {
                results->push_back(result);
                model->authenticate(result);
            });
            return 0;
        });
        ASSERT_TRUE(eventually([&] { return onMain([&] { return login.webResults->size(); }) == 1u; }));
        ASSERT_TRUE(settled(login));
        EXPECT_EQ(login.signedIn->has_value(), c.signsIn);
        EXPECT_EQ(error(login), c.shown);
        // Waits for the attempt to finish before the next case presses with the same session.
        EXPECT_TRUE(eventually([&] { return !onMain([&] { return model->isPerformingSignIn(); }); }));
    }
}

}  // namespace
}  // namespace lumora::ui
