#pragma once

// A local stand-in for the backend's REST service, for integration tests and
// development runs. It serves the app's endpoints from JSON fixture files on a
// loopback port, on a thread of its own, and the fixtures' media too (a
// fixture's text "media/<name>" is served as that file's address on this
// peer). It checks bearer tokens it issued at sign-in, records every
// request, and can be told to misbehave. Given a sessions file it keeps its
// sessions across restarts, as the backend does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/backend/WebSocketPeer.h"
#include "tests/peers/tls/TestCertificates.h"

namespace lumora::peers {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the leading "/"
    std::string query;  // percent-encoded, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value under `name`, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
    // The decoded value of one query item.
    std::optional<std::string> queryItem(const std::string& name) const;
};

// How the next matching requests misbehave.
struct PeerFailure {
    enum class Kind {
        status,         // answer `status` (an empty body for 204, a small JSON error otherwise)
        malformedJSON,  // answer 200 with a body that is not JSON
        delay,          // answer normally after `delay`
        drop,           // close the connection without a reply
        redirect,       // answer `status` (a 3xx) with "Location: <location>"
        stallAfterHead, // send the normal head and then nothing, the connection left open
        slowChunks,     // send the normal head, then the body `chunkBytes` at a time, one per `delay`
    };
    Kind kind = Kind::status;
    int status = 500;
    std::chrono::milliseconds delay{0};
    std::string location;
    std::size_t chunkBytes = 4096;
};

// The answers of a backend that refuses a request: a server error, a refused
// session and a body that is not JSON, each with its name for a test's trace.
struct NamedPeerFailure {
    const char* name;
    PeerFailure failure;
};
inline const std::vector<NamedPeerFailure>& refusedAnswers() {
    static const std::vector<NamedPeerFailure> answers{
        {"500", {PeerFailure::Kind::status, 500}},
        {"401", {PeerFailure::Kind::status, 401}},
        {"not JSON", {PeerFailure::Kind::malformedJSON}},
    };
    return answers;
}

// How the browser sign-in's start page answers (a 302 to the callback).
enum class WebSignInAnswer {
    token,         // "#state=<state>&token=<one-time token>"
    cancelled,     // "#state=<state>&error=cancelled"
    accessDenied,  // "#state=<state>&error=access_denied"
    wrongState,    // "#state=<another>&token=..."
    noToken,       // "#state=<state>"
    inQuery,       // "?state=<state>&token=..." instead of a fragment
};

class BackendPeer {
public:
    struct Options {
        // 0: a free port.
        std::uint16_t port = 0;
        // Directory of the fixture files; empty: the checked-in fixtures.
        std::string fixtures;
        // Serve https with this certificate and key; plain http when absent.
        std::optional<TLSIdentity> tls;
        // The scheme of the browser sign-in's callback.
        std::string callbackScheme = "lumora";
        // Where the valid sessions are kept (as SHA-256 digests of their
        // tokens, never the tokens), read at start and rewritten atomically
        // after each change; none: in memory only. A file that cannot be read
        // is reported on standard error and the peer starts without sessions.
        std::optional<std::filesystem::path> sessionsFile;
    };

    // Starts listening on 127.0.0.1. Needs a QCoreApplication. Throws
    // std::runtime_error when the port cannot be bound or a fixture is missing or not JSON,
    // std::invalid_argument when the TLS certificate or key does not parse.
    explicit BackendPeer(Options options);
    BackendPeer() : BackendPeer(Options{}) {}
    ~BackendPeer();
    BackendPeer(const BackendPeer&) = delete;
    BackendPeer& operator=(const BackendPeer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/", or "https://..." when serving TLS.
    std::string baseURL() const;
    // TCP connections accepted so far (with TLS: whether or not the handshake succeeded).
    std::size_t connectionsAccepted() const;

    // The next `count` requests whose path equals `path` (any path when absent) fail as told.
    void failNext(PeerFailure failure, int count = 1, std::optional<std::string> path = std::nullopt);
    void answerStatus(int status, int count = 1, std::optional<std::string> path = std::nullopt) {
        failNext({PeerFailure::Kind::status, status, {}}, count, std::move(path));
    }
    void clearFailures();

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // The next answers of "auth/macos/start" (each taken once), then `token` again.
    void answerWebSignIn(WebSignInAnswer answer, int count = 1);
    // One-time tokens the start page issued and verify has not taken yet.
    std::size_t unusedOneTimeTokens() const;
    // Serves `value` for the fixture `name` ("characters", "user" ...) from now on.
    // Setting "telegram-status" also resets the messenger bots to its list.
    void setFixture(const std::string& name, std::string jsonText);
    // The messenger endpoints keep state: a link-init records a pending bot
    // ("bot-<characterId>") for the character, the status poll lists every
    // bot with its status, an unlink removes the bot (404 when unknown). The
    // character's pending bot turns "active" at the `afterPolls`-th status poll from now.
    void activateTelegramBot(const std::string& characterId, int afterPolls = 1);

    // Web-socket upgrades under "agents/<slug>/" on this port (under
    // "agents/" when `slug` is empty, for the slugs no script of their own
    // plays) are played by `script` (an AgentChannelPeer's, say), as the
    // backend's own agent channel; a refused one is closed with 1008 right
    // after the handshake. None (the default): every such upgrade is closed so.
    void serveAgents(std::shared_ptr<WebSocketPeer::Script> script, const std::string& slug = {});
    // The agent sockets open now.
    std::size_t openAgentConnections() const;
    // Closes every open agent socket with `code`, as a restarting service
    // does (1012: service restart); returns once the close frames are sent.
    void closeAgentConnections(std::uint16_t code = 1012);

    // A valid session token, as a sign-in would issue.
    std::string issueToken();
    // Every issued token stops being valid.
    void revokeTokens();
    // What POST "api/voice/session" (bearer checked, body recorded) answers
    // from now on: a JSON object, by default with "wsUrl", "token" and "sessionId".
    void setVoiceSessionAnswer(const std::string& answer);

    // GET "updates/feed.json" answers `feed` and "updates/feed.json.sig"
    // `signature`, byte for byte, from now on (404 before).
    void serveUpdateFeed(std::string feed, std::string signature);

    // The checked-in fixture directory.
    static std::string defaultFixtures();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::peers
