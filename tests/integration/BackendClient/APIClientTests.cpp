/*
 * Drives the backend facade over HTTP against a backend peer and checks both ends of a call: what
 * it returned or threw, and the request the peer recorded. The fixture installs a main executor
 * with a thread of its own, signs in anonymously and turns the credentials into an authorized API.
 * Tests then block on a call and read the newest recorded request, so a check must come before the
 * next call. A derived fixture serves an altered reply file, and the sessions test does without
 * the fixture because it runs several peers in turn on one file.
 */
#include "Core/Backend/APIClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "API/Client.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using concurrencykit::runBlocking;

// Gives the whole header value, scheme word included, so callers compare with "Bearer " plus the
// token. A request without the header gives an empty optional, which equals no string.
std::optional<std::string> bearerOf(const peers::RecordedRequest& request) {
    return request.header("Authorization");
}

// The facade works on the main executor: here a thread of its own, so the
// test thread can block on each call.
class APIClientTest : public ::testing::Test {
protected:
    // The default argument lets plain tests construct the fixture, while a derived fixture passes
    // its own options. They must arrive here because the peer is built before the facade, whose
    // initializer asks it for its address.
    explicit APIClientTest(peers::BackendPeer::Options options = {}) : peer(std::move(options)) {}

    void SetUp() override { concurrencykit::setMainExecutor(main); }
    // Runs before the members are destroyed, so the global setting is cleared while the executor
    // still exists.
    void TearDown() override { concurrencykit::setMainExecutor(nullptr); }

    // Each call signs in anew, which adds a login request to the peer's record and opens another
    // session. Keep the result in a variable when several calls must share one session.
    std::shared_ptr<AuthorizedAPI> signedIn(std::function<void()> onExpired = [] {}) {
        const api::SessionCredentials session = runBlocking(facade->loginAnonymously());
        return facade->authorize(session, std::move(onExpired));
    }

    // Returns a copy, since the list it is taken from is local. With nothing recorded it gives a
    // default request, so a check fails on its values instead of reading the back of an empty
    // list.
    peers::RecordedRequest lastRequest() const {
        const auto requests = peer.requests();
        return requests.empty() ? peers::RecordedRequest{} : requests.back();
    }

    // Declaration order matters here: the facade's initializer uses both the peer's address and
    // the session, and destruction in reverse order lets the facade go before the peer.
    std::shared_ptr<concurrencykit::SerialExecutor> main = concurrencykit::SerialExecutor::makeWithThread("main");
    peers::BackendPeer peer;
    std::shared_ptr<platform::HTTPSession> session = platform::HTTPSession::make();
    std::shared_ptr<APIClient> facade = std::make_shared<APIClient>(peer.baseURL(), session);
};

TEST_F(APIClientTest, SignInThenCallsCarryThatSessionsToken) {
    const api::SessionCredentials first = runBlocking(facade->loginAnonymously());
    EXPECT_FALSE(lastRequest().header("Authorization").has_value());
    EXPECT_EQ(lastRequest().body, "{}");
    EXPECT_EQ(first.userId, "user-1");
    EXPECT_EQ(first.email, "ada@example.test");
    const api::SessionCredentials second = runBlocking(facade->loginGoogleIdToken("google-id-token"));
    // The tokens must differ, or the header checks below could not tell one session from the
    // other.
    ASSERT_NE(first.sessionToken, second.sessionToken);

    // Both APIs are made before either is used, so the checks show that a token belongs to its API
    // object and not to the latest sign-in on the facade.
    const auto firstAPI = facade->authorize(first, [] {});
    const auto secondAPI = facade->authorize(second, [] {});
    EXPECT_EQ(runBlocking(firstAPI->getCurrentUser()), (CurrentUser{"user-1", "ada@example.test", "ada"}));
    EXPECT_EQ(bearerOf(lastRequest()), "Bearer " + first.sessionToken);
    runBlocking(secondAPI->getCurrentUser());
    EXPECT_EQ(bearerOf(lastRequest()), "Bearer " + second.sessionToken);
    // The application headers go with every call.
    EXPECT_EQ(lastRequest().header("X-Platform"), "macos");
    EXPECT_TRUE(lastRequest().header("X-App-Version").has_value());
    EXPECT_TRUE(lastRequest().header("X-App-Language").has_value());

    // The signed-out facade still sends no token, so the call is never sent.
    auto& unauthorized = static_cast<AuthorizedAPI&>(*facade);
    // A refusal by the server would throw as well; only the unchanged count shows that the call
    // failed before anything was sent.
    const std::size_t sent = peer.requests().size();
    EXPECT_THROW(runBlocking(unauthorized.getCurrentUser()), api::Client::Failure);
    EXPECT_EQ(peer.requests().size(), sent);
}

TEST_F(APIClientTest, TheRosterArrivesInReplyOrderAsModelCharacters) {
    // The temporary API from signedIn() lives until the end of the full expression, and so until
    // runBlocking has returned.
    const auto characters = runBlocking(signedIn()->characterList("42", "3.1.5"));
    EXPECT_EQ(lastRequest().queryItem("buildNumber"), "42");
    EXPECT_EQ(lastRequest().queryItem("modelVersion"), "3.1.5");
    // Fatal on purpose: the lines below index up to 2, which a shorter list would not allow.
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[0].id, "char-ivy");
    EXPECT_TRUE(characters[0].bio.has_value());
    EXPECT_TRUE(characters[0].media.has_value());
    // The second has no biography, media or theme.
    EXPECT_EQ(characters[1].id, "char-rook");
    EXPECT_FALSE(characters[1].bio.has_value());
    EXPECT_FALSE(characters[1].birthday.has_value());
    EXPECT_FALSE(characters[1].media.has_value());
    EXPECT_FALSE(characters[1].theme.has_value());
    ASSERT_TRUE(characters[2].theme.has_value());
    EXPECT_EQ(characters[2].theme->kind, CharacterTheme::Kind::halloween);
}

TEST_F(APIClientTest, MessengerBotsAreOnlyTheActiveOnes) {
    const auto bots = runBlocking(signedIn()->telegramManagedBots());
    ASSERT_EQ(bots.size(), 1u);
    EXPECT_EQ(bots[0].botId, "bot-1");
    EXPECT_EQ(bots[0].characterId, "char-ivy");

    const TelegramLinkInit link = runBlocking(signedIn()->initTelegramLink("char-ivy"));
    EXPECT_EQ(link.deepLinkURL, "https://t.me/newbot/ivy_helper_bot?start=link-abc");
    // Parsed before comparing, so neither spacing nor key order counts.
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body), nlohmann::json({{"characterId", "char-ivy"}}));
}

TEST_F(APIClientTest, PushDevicesNameThePlatformAndProvider) {
    const auto api = signedIn();
    runBlocking(api->registerPushDevice("hw-1"));
    // One object serves both calls: registering and revoking must send the same three fields, and
    // the empty query at the end shows that revoking puts none of them in the address.
    const nlohmann::json expected = {{"platform", "macos"}, {"hwid", "hw-1"}, {"provider", "pushwoosh"}};
    EXPECT_EQ(lastRequest().method, "POST");
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body), expected);
    runBlocking(api->revokePushDevice("hw-1"));
    EXPECT_EQ(lastRequest().method, "DELETE");
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body), expected);
    EXPECT_EQ(lastRequest().query, "");
}

TEST_F(APIClientTest, TheDiarySummaryNamesTheTimeZoneCurrentAtTheCall) {
    const char* saved = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    // One API serves both calls, so the second zone can reach the query only if it is read per
    // call and not kept from the sign-in.
    const auto api = signedIn();
    ::setenv("TZ", "Europe/Berlin", 1);
    runBlocking(api->getDiarySummary("char-ivy"));
    EXPECT_EQ(lastRequest().queryItem("tz"), "Europe/Berlin");
    ::setenv("TZ", "Asia/Tokyo", 1);
    runBlocking(api->getDiarySummary("char-ivy"));
    EXPECT_EQ(lastRequest().queryItem("tz"), "Asia/Tokyo");
    // A variable that was absent is removed again, not left behind as an empty one.
    if (restore) ::setenv("TZ", restore->c_str(), 1);
    else ::unsetenv("TZ");
}

TEST_F(APIClientTest, MessagePagesFollowTheCursor) {
    const auto api = signedIn();
    const MessagePage first = runBlocking(api->getMessages("char-ivy", std::nullopt, 2));
    ASSERT_TRUE(first.hasMore);
    ASSERT_TRUE(first.cursor.has_value());
    EXPECT_FALSE(first.messages.empty());
    const MessagePage second = runBlocking(api->getMessages("char-ivy", first.cursor, 2));
    // The cursor is known to be set by now, so a request without the parameter would fail this
    // comparison.
    EXPECT_EQ(lastRequest().queryItem("after"), first.cursor);
    EXPECT_FALSE(second.hasMore);
}

TEST_F(APIClientTest, AnExpiredSessionFailsTheCallAndTellsTheOwnerOnMain) {
    std::atomic<int> expired{0};
    std::atomic<bool> onMain{false};
    const auto api = signedIn([&] {
        // Stored before the counter rises, so once the test thread sees 1 it also sees this value.
        // Both are atomic because the callback and the checks run on different threads.
        onMain = main->isCurrent();
        ++expired;
    });
    peer.revokeTokens();
    EXPECT_THROW(runBlocking(api->mintAgentToken(lumoraapi::AgentTarget::account())), api::Client::Failure);
    // The failed call may return before the callback has run, hence the wait.
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return expired.load() == 1; }));
    EXPECT_TRUE(onMain.load());
}

TEST_F(APIClientTest, AgentTokensNameTheirAgent) {
    const auto api = signedIn();
    EXPECT_FALSE(runBlocking(api->mintAgentToken(lumoraapi::AgentTarget::character("char-ivy"))).empty());
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body),
              nlohmann::json({{"agent", "character-controller"}, {"characterId", "char-ivy"}}));
}

// A server that sends a messenger link that is no URL.
class APIClientBadLinkTest : public APIClientTest {
protected:
    // Copies the default reply files and then replaces one of them. The process id in the folder
    // name keeps test processes that run side by side apart.
    static peers::BackendPeer::Options badLinkFixtures() {
        const fs::path dir = fs::temp_directory_path() / ("lumora-badlink-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Overwriting lets the copy succeed on a folder left by an earlier process with the same
        // id.
        fs::copy(peers::BackendPeer::defaultFixtures(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a peer is given the folder.
        std::ofstream(dir / "telegram-link-init.json")
            << R"({"deepLinkUrl": "not a url", "suggestedUsername": "u", "suggestedName": "n", "linkToken": "t"})";
        return {0, dir.string()};
    }
    // The helper is static because it runs before the base class, and so any member, is
    // constructed.
    APIClientBadLinkTest() : APIClientTest(badLinkFixtures()) {}
    ~APIClientBadLinkTest() override {
        // Builds the path again from the process id; it must stay the same expression as in
        // badLinkFixtures().
        fs::remove_all(fs::temp_directory_path() / ("lumora-badlink-" + std::to_string(::getpid())));
    }
};

TEST_F(APIClientBadLinkTest, FailsWithInvalidURL) {
    // A plain try block, because the case inside the error is checked as well as its type. An
    // error of another type escapes and fails the test.
    try {
        runBlocking(signedIn()->initTelegramLink("char-ivy"));
        FAIL() << "no error";
    } catch (const APIDomainError& error) {
        EXPECT_EQ(error.value(), APIDomainError::Case::invalidURL);
    }
}


// A peer given a sessions file keeps its sessions across a restart, as the
// backend does: a session signed in with one peer works with the next on the
// same file, a sign-out there ends it for the one after, and the file holds
// no token. An unreadable file starts a peer without sessions.
TEST(BackendPeerSessionsTest, SessionsOutliveARestartOnTheSameFileUntilSignedOut) {
    auto main = concurrencykit::SerialExecutor::makeWithThread("main");
    concurrencykit::setMainExecutor(main);
    testsupport::TemporaryFolder folder{"lumora-backend-sessions"};
    // The "state" folder is not created here; that is left to the peer.
    const fs::path file = folder.path() / "state" / "sessions.json";
    const auto session = platform::HTTPSession::make();
    // The call's own failure says so (the expiry callback runs later, on the main executor).
    const auto expiredAfterRestart = [&](const api::SessionCredentials& credentials) {
        // Each use of this lambda is one more restart: the peer starts on the same file and is
        // gone on return.
        peers::BackendPeer peer({.sessionsFile = file});
        auto facade = std::make_shared<APIClient>(peer.baseURL(), session);
        const auto api = facade->authorize(credentials, [] {});
        try {
            runBlocking(api->getCurrentUser());
        } catch (const api::Client::Failure& failure) {
            // True for an expired session alone; a call that succeeds, or fails with another kind,
            // gives false.
            return failure.kind() == api::Client::Failure::Kind::sessionExpired;
        }
        return false;
    };

    api::SessionCredentials credentials;
    {
        peers::BackendPeer first({.sessionsFile = file});
        credentials = runBlocking(std::make_shared<APIClient>(first.baseURL(), session)->loginAnonymously());
    }
    // Read after the block above has destroyed the first peer, so the text is what a restart would
    // find.
    std::ifstream stored(file);
    const std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sessions"), std::string::npos);
    EXPECT_EQ(text.find(credentials.sessionToken), std::string::npos) << "only digests are kept";
    // Masks the group and other bits: mode 0600 gives 0, while 0644 would leave 044 and fail.
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));

    {
        peers::BackendPeer second({.sessionsFile = file});
        // The facade is new for the second peer's address; only the credentials carry over.
        auto facade = std::make_shared<APIClient>(second.baseURL(), session);
        const auto api = facade->authorize(credentials, [] {});
        EXPECT_EQ(runBlocking(api->getCurrentUser()).id, "user-1") << "still signed in after the restart";
        runBlocking(api->signOut());
    }
    EXPECT_TRUE(expiredAfterRestart(credentials)) << "the sign-out outlived the restart too";

    // An unreadable file: no sessions, no crash, and a new sign-in works and is kept.
    std::ofstream(file, std::ios::trunc) << "{\"sessions\": [";
    // These credentials were signed out already, so the answer stays the same; what is new is that
    // a peer starts and answers on JSON cut off in the middle.
    EXPECT_TRUE(expiredAfterRestart(credentials));
    {
        peers::BackendPeer fresh({.sessionsFile = file});
        credentials = runBlocking(std::make_shared<APIClient>(fresh.baseURL(), session)->loginAnonymously());
    }
    // Yet another peer reads the file here, so the new sign-in must have replaced the broken text.
    EXPECT_FALSE(expiredAfterRestart(credentials));
    concurrencykit::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::core
