/*
 * Drives a real HTTPSession against loopback peers and checks what comes back: a reply, or the
 * numeric URLError code a failure maps onto. Many tests script a peer's next answers with
 * failNext, run perform or download to its end with runBlocking, then read the peer's recorded
 * requests to see what reached it. Tests that interrupt an exchange spawn it on the global
 * executor and wait until the peer has recorded the request. The HTTPSessionTest cases share a
 * fixture of peer, token and session; the body, TLS and download tests build their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include <unistd.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/peers/tls/TestCertificates.h"

namespace lumora::platform {
namespace {

using http::URLError;
using peers::PeerFailure;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The URL error code a perform ended with, 0 when it succeeded.
int errorCodeOf(HTTPSession& session, http::URLRequest request) {
    // Only a URLError becomes a code; an exception of another type leaves the function and fails
    // the test that called it.
    try {
        (void)concurrencykit::runBlocking(session.perform(std::move(request)));
        // The failure codes expected in these tests are all negative, so 0 cannot be taken for one
        // of them.
        return 0;
    } catch (const URLError& error) {
        return error.errorCode();
    }
}

// GoogleTest builds a new fixture for each test, so scripted failures and recorded requests do not
// carry over from one test to the next.
class HTTPSessionTest : public ::testing::Test {
protected:
    // The path is appended with no separator: the base URL already ends in a slash, so callers
    // pass "api/user" and not "/api/user".
    http::URLRequest request(const std::string& path, const std::string& method = "GET") {
        http::URLRequest built(peer.baseURL() + path);
        built.httpMethod = method;
        built.setValue("Authorization", "Bearer " + token);
        return built;
    }

    // The order matters: members are initialised as declared, and the token is issued by the peer.
    // The session, declared last, is destroyed first, while its peer still answers.
    peers::BackendPeer peer;
    std::string token = peer.issueToken();
    std::shared_ptr<HTTPSession> session = HTTPSession::make();
};

TEST_F(HTTPSessionTest, ExchangesOverARealSocket) {
    auto sent = request("api/push/devices", "POST");
    sent.setValue("Content-Type", "application/json");
    sent.setValue("X-App-Language", "en");
    const std::string body = R"({"provider":"pushwoosh","platform":"macos","hwid":"h1"})";
    sent.body = std::vector<std::uint8_t>(body.begin(), body.end());
    const auto [response, bytes] = concurrencykit::runBlocking(session->perform(sent));
    EXPECT_EQ(response.statusCode, 204);
    EXPECT_TRUE(bytes.empty());

    const auto [userResponse, userBytes] = concurrencykit::runBlocking(session->perform(request("api/user")));
    EXPECT_EQ(userResponse.statusCode, 200);
    EXPECT_EQ(userResponse.value("content-type"), "application/json");
    EXPECT_EQ(userResponse.url, peer.baseURL() + "api/user");
    EXPECT_NE(text(userBytes).find("\"user-1\""), std::string::npos);

    // Each runBlocking returned before the next exchange began, so the POST is surely entry 0 and
    // the GET entry 1.
    const auto recorded = peer.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].body, body);
    // Sent as X-App-Language and looked up in lower case, since header names do not depend on
    // case.
    EXPECT_EQ(recorded[0].header("x-app-language"), "en");
    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_FALSE(recorded[1].header("Cookie"));
}

TEST_F(HTTPSessionTest, ErrorStatusesAreRepliesNotFailures) {
    // The result is unpacked rather than passed through errorCodeOf, so a session that threw for a
    // 4xx or 5xx status would fail the test at this call.
    for (int status : {401, 404, 500, 503}) {
        peer.answerStatus(status);
        const auto [response, bytes] = concurrencykit::runBlocking(session->perform(request("api/user")));
        EXPECT_EQ(response.statusCode, status);
    }
}

TEST_F(HTTPSessionTest, TransportFailuresMapOntoURLErrorCodes) {
    std::uint16_t closedPort = 0;
    {
        // This peer lives just long enough to be given a port. Once it is gone nothing listens
        // there, so the connection is refused.
        peers::BackendPeer gone;
        closedPort = gone.port();
    }
    http::URLRequest refused("http://127.0.0.1:" + std::to_string(closedPort) + "/api/user");
    EXPECT_EQ(errorCodeOf(*session, refused), -1004);

    // The .invalid top-level domain is reserved so that names under it do not resolve, which makes
    // the lookup itself fail.
    http::URLRequest unknownHost("http://no-such-host.invalid/api/user");
    EXPECT_EQ(errorCodeOf(*session, unknownHost), -1003);

    // Three drops are queued because QtNetwork may resend on a new connection, and a good second
    // answer would hide a single drop. Those left unused are cleared afterwards, or the next
    // request would meet a drop instead of the delay.
    peer.failNext({PeerFailure::Kind::drop}, 3);
    EXPECT_EQ(errorCodeOf(*session, request("api/user")), -1005);
    peer.clearFailures();

    // The reply is held for 10 seconds against a limit of 0.2, so the time-out comes long before
    // the answer could.
    peer.failNext({PeerFailure::Kind::delay, 200, std::chrono::seconds(10)});
    auto slow = request("api/user");
    slow.timeoutInterval = 0.2;
    EXPECT_EQ(errorCodeOf(*session, slow), -1001);
}

// A reply whose body ends before its announced length is a lost connection,
// never a shorter answer.
TEST(HTTPSessionBody, ABodyCutShortAfterTheHeadFails) {
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("http-session-body-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "v1");
    // The temporary stream is flushed and closed at the end of this statement, so the whole file
    // is on disk before the store serves it.
    std::ofstream(root / "v1" / "a.bundle", std::ios::binary) << std::string(4096, 'x');
    {
        // The inner scope ends the store and the session before the folder they use is removed.
        peers::ModelStorePeer store({root, {}});
        auto session = HTTPSession::make();
        const http::URLRequest whole(store.baseURL() + "v1/a.bundle");
        // The same request first succeeds with all 4096 bytes, so the failure after it can come
        // only from the truncated answer.
        EXPECT_EQ(errorCodeOf(*session, whole), 0);
        store.failNext({peers::ModelStoreFailure::Kind::truncate, 0, 1000});
        EXPECT_EQ(errorCodeOf(*session, whole), -1005);
    }
    fs::remove_all(root);
}

TEST_F(HTTPSessionTest, RequestsThatCannotBeSentFailWithBadURL) {
    auto crlf = request("api/user");
    // Sent as it stands, the line break would end this header and start a second one named
    // "Injected", so the request has to be refused.
    crlf.setValue("X-Bad", "a\r\nInjected: 1");
    // The parts of an HTTP request line are separated by spaces, so a method with a space in it
    // would break the line apart.
    auto badMethod = request("api/user", "GE T");
    const http::URLRequest cases[] = {http::URLRequest(), http::URLRequest("ftp://127.0.0.1/x"),
                                      http::URLRequest("not a url"), crlf, badMethod};
    // The first case has no URL at all, hence the placeholder in the failure message.
    for (const auto& bad : cases) EXPECT_EQ(errorCodeOf(*session, bad), -1000) << bad.url.value_or("<none>");
    // The last two cases point at this peer, so an empty record shows they were refused before
    // anything was sent.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HTTPSessionTest, RepliesOverTheCapFail) {
    // The cap is set per session, so this needs a second one; the fixture's session keeps its
    // default.
    auto small = HTTPSession::make({.label = "small-session", .maxReplyBytes = 64});
    EXPECT_EQ(errorCodeOf(*small, request("api/characters")), -1103);
    EXPECT_EQ(errorCodeOf(*small, request("api/push/devices", "DELETE")), 0);  // empty reply, under the cap
}

TEST_F(HTTPSessionTest, CancellingTheTaskAbortsTheExchange) {
    // With the reply held back for 30 seconds, the exchange is still open when the cancellation
    // comes.
    peer.failNext({PeerFailure::Kind::delay, 200, std::chrono::seconds(30)});
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), session->perform(request("api/user")));
    // Waiting for the recorded request makes sure the cancellation meets an exchange in progress,
    // not a task that has yet to start.
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return peer.requests().size() == 1; }));
    handle.cancel();
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return handle.isDone(); }));
    // Cancelling the task surfaces as CancellationError, whereas destroying the session surfaces
    // as a URLError with the code cancelled; callers can tell the two apart.
    EXPECT_THROW(handle.result(), concurrencykit::CancellationError);
}

TEST_F(HTTPSessionTest, RedirectsKeepCredentialsOnlyWithinTheOrigin) {
    peers::BackendPeer other;
    // A relative target stays on the same scheme, host and port, so the token goes along with the
    // second request.
    peer.failNext({PeerFailure::Kind::redirect, 307, {}, "/api/user"});
    const auto [sameOrigin, sameBytes] = concurrencykit::runBlocking(session->perform(request("api/characters")));
    EXPECT_EQ(sameOrigin.statusCode, 200);
    const auto followed = peer.requests();
    // The peer records the request it answered with a redirect as well as the one that followed,
    // which makes two.
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[1].path, "api/user");
    EXPECT_EQ(followed[1].header("Authorization"), "Bearer " + token);

    // Scheme, host and port together make an origin, so the second peer's own port is enough to
    // make it a foreign one.
    peer.failNext({PeerFailure::Kind::redirect, 302, {}, other.baseURL() + "api/user"});
    const auto [crossOrigin, crossBytes] = concurrencykit::runBlocking(session->perform(request("api/user")));
    EXPECT_EQ(crossOrigin.statusCode, 401);  // the other origin never saw the token
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].header("Authorization"));

    // A POST answered with 303 continues as a GET without the body.
    peer.failNext({PeerFailure::Kind::redirect, 303, {}, "/api/user"});
    auto post = request("api/push/devices", "POST");
    post.body = std::vector<std::uint8_t>{'{', '}'};
    const auto [seeOther, seeOtherBytes] = concurrencykit::runBlocking(session->perform(post));
    EXPECT_EQ(seeOther.statusCode, 200);
    // The peer's record still holds the requests from the steps above, so only the last entry is
    // looked at.
    EXPECT_EQ(peer.requests().back().method, "GET");
    EXPECT_TRUE(peer.requests().back().body.empty());
}

// The policy does not switch redirects off: one within the origin is followed as usual, and only
// one that leads out of it is handed back to the caller.
TEST_F(HTTPSessionTest, ASameOriginRequestGetsTheRedirectThatLeavesItsOrigin) {
    peers::BackendPeer other;
    auto sameOriginOnly = [&](const std::string& path) {
        auto built = request(path);
        built.redirectPolicy = http::URLRequest::RedirectPolicy::sameOrigin;
        return built;
    };
    peer.failNext({PeerFailure::Kind::redirect, 307, {}, "/api/user"});
    const auto [within, withinBytes] = concurrencykit::runBlocking(session->perform(sameOriginOnly("api/characters")));
    EXPECT_EQ(within.statusCode, 200);
    EXPECT_EQ(peer.requests().back().path, "api/user");

    peer.failNext({PeerFailure::Kind::redirect, 302, {}, other.baseURL() + "api/user"});
    const auto [away, awayBytes] = concurrencykit::runBlocking(session->perform(sameOriginOnly("api/user")));
    // The redirect itself is the result, with its Location left readable so that the caller can
    // decide, and the other peer is never contacted.
    EXPECT_EQ(away.statusCode, 302);
    EXPECT_EQ(away.value("Location"), other.baseURL() + "api/user");
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HTTPSessionTest, DestroyingTheSessionFailsExchangesInFlight) {
    peer.failNext({PeerFailure::Kind::delay, 200, std::chrono::seconds(30)});
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), session->perform(request("api/user")));
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return peer.requests().size() == 1; }));
    // Drops the fixture's reference while the peer still holds the reply back, so the exchange has
    // to be ended by the session's destruction and not by an answer.
    session.reset();
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return handle.isDone(); }));
    try {
        handle.result();
        FAIL() << "expected a URLError";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cancelled);
    }
}

// https against the peer over loopback TLS, with a throw-away authority the
// session trusts only when the test hands it in.

// One authority for the whole suite: generating keys per test buys nothing.
const peers::TestCertificates& certificates() {
    // Built on first use and kept until the program ends, so the references handed out stay valid.
    // The server identity and the authority given to the sessions come from one generation and
    // therefore match; two separate generations would fail the handshake.
    static const peers::TestCertificates generated = peers::TestCertificates::generate();
    return generated;
}

std::shared_ptr<HTTPSession> trustingSession(const std::string& authorityPEM) {
    return HTTPSession::make({.label = "tls-session", .additionalCACertificatesPEM = authorityPEM});
}

// Setting an identity is what makes the peer speak TLS and its base URL start with https.
peers::BackendPeer::Options tlsPeer(const peers::TLSIdentity& identity) {
    peers::BackendPeer::Options options;
    options.tls = identity;
    return options;
}

TEST(HTTPSessionTLS, ExchangesWithAPeerSignedByTheExtraAuthority) {
    peers::BackendPeer peer(tlsPeer(certificates().server));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It stops the test from passing over plain HTTP without anyone noticing.
    ASSERT_EQ(peer.baseURL().rfind("https://", 0), 0u);
    auto session = trustingSession(certificates().caCertificatePEM);

    http::URLRequest post(peer.baseURL() + "api/push/devices");
    post.httpMethod = "POST";
    post.setValue("Authorization", "Bearer " + peer.issueToken());
    post.setValue("Content-Type", "application/json");
    const std::string body = R"({"hwid":"h1"})";
    post.body = std::vector<std::uint8_t>(body.begin(), body.end());
    const auto [posted, postedBytes] = concurrencykit::runBlocking(session->perform(post));
    EXPECT_EQ(posted.statusCode, 204);

    // This request carries no token, and the path still answers 200.
    const auto [fetched, fetchedBytes] =
        concurrencykit::runBlocking(session->perform(http::URLRequest(peer.baseURL() + "characters/char-ivy")));
    EXPECT_EQ(fetched.statusCode, 200);
    EXPECT_EQ(fetched.url, peer.baseURL() + "characters/char-ivy");
    EXPECT_NE(std::string(fetchedBytes.begin(), fetchedBytes.end()).find("char-ivy"), std::string::npos);

    const auto recorded = peer.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].body, body);
    EXPECT_EQ(recorded[1].path, "characters/char-ivy");
}

TEST(HTTPSessionTLS, AnUntrustedOrMisnamedPeerFailsTheHandshake) {
    for (const auto& c : peers::untrustedPeers(certificates())) {
        SCOPED_TRACE(c.name);
        peers::BackendPeer peer(tlsPeer(c.served));
        // An empty authority means the case wants a session that was given no extra certificate,
        // so the peer's signer is unknown to it.
        auto session = c.trustedCAPEM.empty() ? HTTPSession::make() : trustingSession(c.trustedCAPEM);
        EXPECT_EQ(errorCodeOf(*session, http::URLRequest(peer.baseURL() + "api/user")), -1200);
        // No request was recorded, so neither path nor headers were handed over to a peer that
        // failed the check. The single accepted connection shows that the session did reach the
        // peer and did not try again.
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_EQ(peer.connectionsAccepted(), 1u);
    }
}

// Hanging up before the handshake is done is a TLS failure (not retried);
// after it, a lost connection (which idempotent calls may retry).
TEST(HTTPSessionTLS, AHangUpIsATLSFailureOnlyBeforeTheHandshakeIsDone) {
    peers::BackendPeer plain;
    peers::BackendPeer secure(tlsPeer(certificates().server));
    auto session = trustingSession(certificates().caCertificatePEM);
    // The plain peer cannot answer a TLS greeting, so the connection ends before the handshake is
    // done.
    EXPECT_EQ(errorCodeOf(*session, http::URLRequest("https://127.0.0.1:" + std::to_string(plain.port()) + "/api/user")),
              -1200);
    // QtNetwork itself resends on a fresh connection a few times before giving up.
    secure.failNext({PeerFailure::Kind::drop}, 10);
    // Ten drops outlast those resends, so no attempt gets an answer. The handshake has succeeded
    // by then, which makes this a lost connection and not a TLS failure.
    EXPECT_EQ(errorCodeOf(*session, http::URLRequest(secure.baseURL() + "api/user")), -1005);
}

TEST(HTTPSessionTLS, ARedirectIsNotFollowedFromHTTPSToHTTP) {
    peers::BackendPeer secure(tlsPeer(certificates().server));
    peers::BackendPeer plain;
    auto session = trustingSession(certificates().caCertificatePEM);
    // The peers are held by reference, so both cases work on the same two running peers with their
    // roles swapped.
    struct Case {
        const char* name;
        peers::BackendPeer& from;
        peers::BackendPeer& to;
        bool followed;
    };
    const Case cases[] = {
        {"https to http", secure, plain, false},
        {"http to https", plain, secure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the counts would run over from case to case: the secure peer would
        // still hold "char-rook" from the first case and show two requests in the second, where
        // one is expected.
        secure.clearRequests();
        plain.clearRequests();
        const std::string target = c.to.baseURL() + "characters/char-ivy";
        c.from.failNext({PeerFailure::Kind::redirect, 302, {}, target});
        const auto [response, bytes] =
            concurrencykit::runBlocking(session->perform(http::URLRequest(c.from.baseURL() + "characters/char-rook")));
        if (c.followed) {
            EXPECT_EQ(response.statusCode, 200);
            EXPECT_EQ(response.url, target);
            EXPECT_EQ(c.to.requests().size(), 1u);
        } else {
            // The session neither fails nor follows: the caller gets the 302 with its target, and
            // the plain peer sees no request.
            EXPECT_EQ(response.statusCode, 302);
            EXPECT_EQ(response.value("Location"), target);
            EXPECT_TRUE(c.to.requests().empty());
        }
    }
}

TEST(HTTPSessionTLS, AnExtraAuthorityThatIsNotACertificateIsRefused) {
    const std::string& valid = certificates().caCertificatePEM;
    // Half of the text keeps the opening line of the certificate but loses its closing one.
    const std::string truncated = valid.substr(0, valid.size() / 2);
    const std::string bad[] = {
        "not a certificate",
        truncated,
        valid + truncated,  // one good, one broken: all or nothing
        certificates().server.privateKeyPEM,
    };
    // The refusal comes from make itself, before there is a session to send anything with.
    for (const auto& text : bad) EXPECT_THROW(trustingSession(text), std::invalid_argument);
    // Several whole certificates in one text are accepted, so it is the broken half that gets
    // "valid + truncated" refused, not the joining.
    EXPECT_NO_THROW(trustingSession(valid + peers::TestCertificates::generate().caCertificatePEM));
}

// A store folder under a new `root` with "v1/a.bundle": a little over three
// blocks of random bytes, returned.
std::string storedBundle(const std::filesystem::path& root) {
    // Clears what an earlier run with the same process id may have left, including an old
    // "download" file.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "store" / "v1");
    // 3 * 1048576 + 17 = 3145745 bytes: the 17 at the end make the last block a partial one.
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. Varied bytes
    // also reveal a block that is missing, doubled or out of place, which a constant fill could
    // hide.
    std::mt19937 random(3);
    for (char& c : contents) c = static_cast<char>(random());
    std::ofstream(root / "store" / "v1" / "a.bundle", std::ios::binary) << contents;
    return contents;
}

// A streamed body reaches the file whichever way it comes: plain HTTP read
// straight into the file, a chunked body, a redirect within plain HTTP and
// one to https; a body cut short fails as a lost connection.
TEST(HTTPSessionDownload, TheFileArrivesWhicheverWayTheBodyComes) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("http-download-" + std::to_string(::getpid()));
    const std::string contents = storedBundle(root);
    // Both stores serve the same folder, so one copy of the contents is the yardstick for http and
    // https alike.
    peers::ModelStorePeer store({root / "store", {}});
    peers::ModelStorePeer secureStore({root / "store", certificates().server});
    peers::BackendPeer backend;
    auto session = trustingSession(certificates().caCertificatePEM);
    const auto download = [&](const std::string& url, std::atomic<std::uint64_t>& progressed, double resourceTimeout = 0) {
        FileDownload target;
        target.file = root / "download";
        target.resourceTimeout = resourceTimeout;
        // The counter is atomic because the callback may run on another thread than the one
        // blocked below. It is captured by reference and outlives the call, since runBlocking
        // returns only when the download has ended.
        target.progress = [&progressed](std::uint64_t bytes, std::int64_t) { progressed = bytes; };
        return concurrencykit::runBlocking(session->download(http::URLRequest(url), std::move(target)));
    };

    const std::string plainURL = store.baseURL() + "v1/a.bundle";
    const std::string secureURL = secureStore.baseURL() + "v1/a.bundle";
    const struct {
        const char* name;
        std::string url;
        std::function<void()> arrange;
        std::string finalURL;
    } cases[] = {
        {"plain", plainURL, [] {}, plainURL},
        {"chunked", plainURL, [&] { store.failNext({peers::ModelStoreFailure::Kind::chunked}); }, plainURL},
        {"redirected within http", backend.baseURL() + "models/a",
         [&] { backend.failNext({PeerFailure::Kind::redirect, 302, {}, plainURL}); }, plainURL},
        {"redirected to https", backend.baseURL() + "models/a",
         [&] { backend.failNext({PeerFailure::Kind::redirect, 307, {}, secureURL}); }, secureURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged just before its own download because failNext changes the peer's next answer:
        // queued up front, the chunked answer would go to the plain case.
        c.arrange();
        std::atomic<std::uint64_t> progressed{0};
        const FileDownloadResult result = download(c.url, progressed);
        EXPECT_EQ(result.response.statusCode, 200);
        EXPECT_EQ(result.response.url, c.finalURL);
        // The cases write to the same file one after another, so the exact size also shows that
        // the previous case's bytes were replaced and not added to.
        EXPECT_EQ(result.fileBytes, contents.size());
        EXPECT_EQ(progressed.load(), contents.size());
        std::ifstream in(root / "download", std::ios::binary);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == contents);
    }

    // A body cut short is a lost connection; one that stalls past the whole
    // exchange's limit (though within the idle time-out) a time-out.
    const struct {
        const char* name;
        peers::ModelStoreFailure failure;
        double resourceTimeout;
        int code;
        const char* detail;
    } failures[] = {
        {"cut short", {peers::ModelStoreFailure::Kind::truncate, 0, 1000}, 0, -1005, "the body ended early"},
        {"too long", {peers::ModelStoreFailure::Kind::stall, 0, 1000}, 0.3, -1001, "the transfer took too long"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // Removes an answer the previous case may have left queued, so that this case meets only
        // its own failure.
        store.clearFailures();
        store.failNext(c.failure);
        std::atomic<std::uint64_t> progressed{0};
        try {
            download(plainURL, progressed, c.resourceTimeout);
            // ADD_FAILURE lets the test go on, where FAIL would return at once and skip the
            // remaining case and the clean-up.
            ADD_FAILURE() << "the download was taken";
        } catch (const URLError& error) {
            EXPECT_EQ(error.errorCode(), c.code);
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
    fs::remove_all(root);
}

// A body cut off by a reset keeps in the file every byte that came before it,
// the last part of a block included, so that a resumption asks only for the
// rest and the file comes out whole.
TEST(HTTPSessionDownload, WhatCameBeforeAResetStaysForTheResumption) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("http-download-reset-" + std::to_string(::getpid()));
    const std::string contents = storedBundle(root);
    peers::ModelStorePeer store({root / "store", {}});
    auto session = HTTPSession::make();
    const std::string url = store.baseURL() + "v1/a.bundle";
    const auto fileContents = [&] {
        std::ifstream in(root / "download", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // 1048576 + 1000 = 1049576 bytes: one whole block and 1000 bytes of the next, which would be
    // missing from the file if only full blocks were written out.
    constexpr std::uint64_t kBefore = 1024 * 1024 + 1000;  // past a whole block
    store.failNext({peers::ModelStoreFailure::Kind::reset, 0, kBefore});
    FileDownload first;
    first.file = root / "download";
    try {
        concurrencykit::runBlocking(session->download(http::URLRequest(url), std::move(first)));
        ADD_FAILURE() << "the download was taken";
    } catch (const URLError& error) {
        EXPECT_EQ(error.errorCode(), -1005);
    }
    const std::string kept = fileContents();
    EXPECT_EQ(kept.size(), kBefore);
    EXPECT_TRUE(contents.compare(0, kept.size(), kept) == 0);

    http::URLRequest rest(url);
    // The header and resumeOffset have to name the same position: the first tells the server where
    // to start, the second tells the session how much of the file is already there. Here the
    // header reads "bytes=1049576-".
    rest.setValue("Range", "bytes=" + std::to_string(kept.size()) + "-");
    FileDownload second;
    second.file = root / "download";
    second.resumeOffset = kept.size();
    const FileDownloadResult result = concurrencykit::runBlocking(session->download(rest, std::move(second)));
    EXPECT_EQ(result.response.statusCode, 206);
    // fileBytes counts the whole file and not just this transfer: 1049576 bytes kept plus 2096169
    // fetched make 3145745.
    EXPECT_EQ(result.fileBytes, contents.size());
    EXPECT_TRUE(fileContents() == contents);
    fs::remove_all(root);
}

}  // namespace
}  // namespace lumora::platform
