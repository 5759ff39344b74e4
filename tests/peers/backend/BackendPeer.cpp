/*
 * Plays the app's backend on a loopback port, from JSON fixtures and state held in memory. Qt
 * serves requests on the peer's own thread: handle() records each one, then a queued failure or
 * the first matching route decides the reply. Web-socket upgrades take another way, through
 * adoptAgentSocket(), to the script registered for their agent. The public methods run on the
 * caller's thread and meet the server at one mutex, or go over to its thread with a blocking call.
 * Fixtures, sessions and routes are ready before that thread starts, and destruction takes down
 * the Qt objects there before the state goes.
 */
#include "tests/peers/backend/BackendPeer.h"

#include "tests/peers/backend/HTTPStatus.h"
#include "tests/peers/tls/PeerListener.h"
#include "Foundation/ASCII.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace lumora::peers {

using nlohmann::json;

namespace {

// An aggregate whose field order matters, since replies are written as brace lists: status, body,
// location, content type. Fields left out keep their defaults, so {200, text} is sent as JSON.
struct Reply {
    int status = 200;
    std::string body;  // JSON text, or empty (or the bytes of a media file)
    std::string location;
    std::string contentType = "application/json";

    static Reply ok(const json& value) { return {200, value.dump()}; }
    static Reply empty(int status = 204) { return {status, ""}; }
    static Reply error(int status, const std::string& message) { return {status, json{{"error", message}}.dump()}; }
};

// The status line and headers alone, for the misbehaviours that send the body apart.
QByteArray encodeHead(const Reply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    // A 204 has neither type nor length, and a 3xx announces a length of zero, so it has to come
    // with an empty body such as Reply::empty makes. On a connection kept alive, stray bytes would
    // be read as the start of the next reply.
    if (reply.status != 204 && reply.status / 100 == 3) {
        text += "Content-Length: 0\r\n";
    } else if (reply.status != 204) {
        text += "Content-Type: " + reply.contentType + "\r\n";
        // The length counts the whole body in bytes, even where the head is sent alone, so the
        // client goes on waiting for what was promised.
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    if (!reply.location.empty()) text += "Location: " + reply.location + "\r\n";
    text += "Connection: keep-alive\r\n\r\n";
    return QByteArray::fromStdString(text);
}

QByteArray encodeReply(const Reply& reply) {
    QByteArray bytes = encodeHead(reply);
    if (reply.status != 204) bytes += QByteArray::fromStdString(reply.body);
    return bytes;
}

// Writes `body` from `offset` on, one chunk per `interval`, while the socket stays connected.
void writeSlowly(QPointer<QTcpSocket> target, QObject* context, std::shared_ptr<const QByteArray> body, qsizetype offset,
                 std::size_t chunkBytes, std::chrono::milliseconds interval) {
    // Tested again for each chunk, because the client may leave between two of them. The QPointer
    // turns null when the socket is deleted, and reaching the end of the body stops the chain.
    if (!target || target->state() != QAbstractSocket::ConnectedState || offset >= body->size()) return;
    // A chunk size of 0 is raised to 1, as the offset would otherwise never advance. A body of 10
    // bytes in chunks of 4 goes out as 4, 4 and 2.
    const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(std::max<std::size_t>(chunkBytes, 1)), body->size() - offset);
    target->write(body->constData() + offset, count);
    // The timer belongs to `context`, so deleting that object cancels the pending step; the shared
    // pointer keeps the body alive between steps.
    QTimer::singleShot(interval, context, [=] { writeSlowly(target, context, body, offset + count, chunkBytes, interval); });
}

// Parses without throwing: broken text gives none. The text "null" or a bare number is valid JSON
// and does come back, so callers check the shape. contains() is false for anything but an object,
// which lets one test refuse both a wrong type and an absent key.
std::optional<json> parseBody(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    // Header names are compared without regard to case, and the first of several equal names wins.
    for (const auto& [key, value] : headers) {
        if (platform::equalsIgnoringASCIICase(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryItem(const std::string& name) const {
    const QUrlQuery items(QString::fromStdString(query));
    const QString key = QString::fromStdString(name);
    // An item that is present without a value gives an empty string, and one that is absent gives
    // none, so callers can tell the two apart.
    if (!items.hasQueryItem(key)) return std::nullopt;
    return items.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

struct BackendPeer::Impl {
    // One entry of the route table. `path` must match the whole request path, written without its
    // leading slash, and its groups reach `answer` as the match. With `authenticated` set, the
    // token is checked before `answer` runs.
    struct Route {
        std::string method;
        std::regex path;
        bool authenticated;
        std::function<Reply(const std::smatch&, const RecordedRequest&)> answer;
    };
    // A misbehaviour waiting for its request. Without a path it applies to whichever request comes
    // next; `remaining` counts the requests it will still spoil.
    struct PendingFailure {
        PeerFailure failure;
        int remaining;
        std::optional<std::string> path;
    };

    // Filled by the constructor before the server's thread runs; from then on read and replaced
    // under `mutex`.
    std::map<std::string, json> fixtures;  // by file name, without ".json"
    // Built once before the thread starts and not changed later, so route() reads it without the
    // lock.
    std::vector<Route> routes;

    // Guards what tests and the server's thread both touch. It is not recursive: code that holds
    // it must not call fixture(), newToken(), diaryMarksOf() or another method that locks, or the
    // thread would wait for itself. It is mutable so that const readers can lock it.
    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
    std::deque<PendingFailure> failures;
    // The SHA-256 digests (hex) of the valid session tokens.
    std::set<std::string> tokens;
    // Without a file the sessions live in memory alone and end with the peer.
    std::optional<std::filesystem::path> sessionsFile;
    // Diary entry ids marked read, per persona (under `mutex`); a reset forgets them.
    std::map<std::string, std::set<std::string>> diaryMarks;
    // What "api/voice/session" answers (under `mutex`).
    json voiceSession = {{"wsUrl", "ws://127.0.0.1:1/ws"}, {"token", "voice-token"}, {"sessionId", "voice-session-1"}};
    // The update feed and its signature, as bytes (under `mutex`); none: 404.
    std::optional<std::string> updateFeed;
    std::optional<std::string> updateFeedSignature;
    // The messenger bots as the backend holds them, made from the
    // "telegram-status" fixture at first use (and again after it is set).
    std::optional<json> telegramBots;
    // A pending bot of a character turns active once this many more status polls came.
    std::map<std::string, int> telegramActivations;

    // Under `mutex`.
    json& telegramBotsLocked() {
        // The bots are copied out of the fixture, so links and unlinks change the copy and leave
        // the fixture as it was loaded.
        if (!telegramBots) telegramBots = fixtures.at("telegram-status").at("bots");
        return *telegramBots;
    }
    Reply telegramInit(const std::string& characterId) {
        std::lock_guard lock(mutex);
        json& bots = telegramBotsLocked();
        const json init = fixtures.at("telegram-link-init");
        // One pending bot per character: a new link replaces an unfinished one.
        json kept = json::array();
        for (const json& bot : bots) {
            // Only a pending bot of this character is left out. Its active bot, if there is one,
            // stays in the list, as do the bots of other characters.
            if (!(bot.value("characterId", "") == characterId && bot.value("status", "") == "pending")) kept.push_back(bot);
        }
        // The id is derived from the character: "bot-" and "luna" make "bot-luna", so repeated
        // links for one character give the same id.
        kept.push_back({{"botId", "bot-" + characterId},
                        {"botUsername", init.value("suggestedUsername", "new_bot")},
                        {"characterId", characterId},
                        {"status", "pending"}});
        bots = std::move(kept);
        return Reply::ok(init);
    }
    Reply telegramStatus() {
        std::lock_guard lock(mutex);
        json& bots = telegramBotsLocked();
        for (auto it = telegramActivations.begin(); it != telegramActivations.end();) {
            // The count falls on each poll and the bot turns active in the very reply that brings
            // it to zero. With 3, the polls leave 2, then 1, and the third already reports
            // "active".
            if (--it->second > 0) {
                ++it;
                continue;
            }
            // The activation is used up even when no pending bot of that character exists at this
            // moment, so a link made later starts a new wait.
            for (json& bot : bots) {
                if (bot.value("characterId", "") == it->first && bot.value("status", "") == "pending") bot["status"] = "active";
            }
            // erase() returns the next element; advancing the erased iterator instead would be
            // undefined.
            it = telegramActivations.erase(it);
        }
        return Reply::ok({{"bots", bots}});
    }
    Reply telegramUnlink(const std::string& botId) {
        std::lock_guard lock(mutex);
        json& bots = telegramBotsLocked();
        // The size is noted before the list is replaced, since `bots` refers to the stored list
        // itself. An unchanged size means that no bot had the id, which is answered with 404.
        const auto before = bots.size();
        json kept = json::array();
        for (const json& bot : bots) {
            if (bot.value("botId", "") != botId) kept.push_back(bot);
        }
        bots = std::move(kept);
        return before == bots.size() ? Reply::error(404, "no such bot") : Reply::empty();
    }
    std::set<std::string> oneTimeTokens;      // issued by the start page, not verified yet
    std::set<std::string> usedOneTimeTokens;  // verified once: a second verify is refused
    // Taken from the front, one per start page request; once the queue is empty the answer is a
    // normal token.
    std::deque<WebSignInAnswer> webSignInAnswers;
    std::string callbackScheme = "lumora";

    // The agent services on this port by slug, "" for every slug (under `mutex`).
    std::map<std::string, std::shared_ptr<WebSocketPeer::Script>> agentScripts;
    // Counts adopted sockets only: raised in adoptAgentSocket() and lowered when a socket
    // disconnects.
    std::size_t openAgentSockets = 0;

    // The script of the agent an upgrade's path "agents/<slug>/..." names; under `mutex`.
    std::shared_ptr<WebSocketPeer::Script> agentScriptFor(const std::string& path) const {
        if (!path.starts_with("agents/")) return nullptr;
        // Seven characters are the length of "agents/". For "agents/account-agent/main" the rest
        // is "account-agent/main" and the slug "account-agent"; without a further slash the whole
        // rest is the slug.
        const std::string rest = path.substr(7);
        if (auto found = agentScripts.find(rest.substr(0, rest.find('/'))); found != agentScripts.end()) {
            return found->second;
        }
        // A script registered for the exact slug goes before the one that plays every agent.
        auto every = agentScripts.find("");
        return every == agentScripts.end() ? nullptr : every->second;
    }

    // The server's thread: an upgrade the HTTP server handed over. Only
    // "agents/..." is served, and only when a script plays that agent; the
    // rest is closed (the handshake is the server's own, so no HTTP status
    // can refuse it any more).
    void adoptAgentSocket(QWebSocket* socket) {
        // closeAgentConnections() finds the sockets as direct children of `context`, and those
        // still open are deleted along with it.
        socket->setParent(context);
        const QUrl url = socket->requestUrl();
        const QNetworkRequest head = socket->request();
        WebSocketPeer::UpgradeRequest upgrade;
        // The script sees the target as it was asked for, with leading slash and query. The
        // recorded request follows handle(): no leading slash, and the query kept apart.
        upgrade.target = url.path(QUrl::FullyEncoded).toStdString();
        if (url.hasQuery()) upgrade.target += "?" + url.query(QUrl::FullyEncoded).toStdString();
        RecordedRequest recordedRequest;
        recordedRequest.method = "GET";
        recordedRequest.path = url.path(QUrl::FullyEncoded).toStdString();
        if (recordedRequest.path.starts_with('/')) recordedRequest.path.erase(0, 1);
        recordedRequest.query = url.query(QUrl::FullyEncoded).toStdString();
        for (const QByteArray& name : head.rawHeaderList()) {
            upgrade.headers.emplace_back(name.toStdString(), head.rawHeader(name).toStdString());
        }
        recordedRequest.headers = upgrade.headers;
        std::shared_ptr<WebSocketPeer::Script> script;
        {
            std::lock_guard lock(mutex);
            // Recorded before the decision below, so an upgrade that is turned down also shows up
            // in requests().
            recorded.push_back(recordedRequest);
            script = agentScriptFor(recordedRequest.path);
        }
        // The script is asked outside the lock, so it may call back into methods of the peer that
        // lock.
        if (!script || script->refusal(upgrade)) {
            // Once the server is done with the handover: closed within it, the
            // server still reads the socket it gave away, closed by then.
            QMetaObject::invokeMethod(
                socket,
                [socket] {
                    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                    socket->deleteLater();
                },
                Qt::QueuedConnection);
            return;
        }
        {
            std::lock_guard lock(mutex);
            // Raised after the refusal test, because a refused socket never gets the disconnected
            // handler that would lower it again.
            ++openAgentSockets;
        }
        // A script may hold on to its reply function for longer than the connection lasts. The
        // QPointer then reads null and sending does nothing.
        QPointer<QWebSocket> target(socket);
        const WebSocketPeer::Reply reply = [target](const WebSocketPeer::Frame& frame) {
            if (!target) return;
            const QByteArray bytes(reinterpret_cast<const char*>(frame.payload.data()),
                                   static_cast<qsizetype>(frame.payload.size()));
            // The frame's kind decides the message type. Text payloads are taken as UTF-8, while
            // binary ones go out byte for byte.
            if (frame.binary) {
                target->sendBinaryMessage(bytes);
            } else {
                target->sendTextMessage(QString::fromUtf8(bytes));
            }
        };
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [script, reply](const QString& text) {
            const QByteArray bytes = text.toUtf8();
            script->received({false, {bytes.begin(), bytes.end()}}, reply);
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [script, reply](const QByteArray& bytes) {
            script->received({true, {bytes.begin(), bytes.end()}}, reply);
        });
        // The count falls as soon as the connection ends, but the object is deleted later, from
        // the event loop, because this runs inside one of its own signals.
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            {
                std::lock_guard lock(mutex);
                --openAgentSockets;
            }
            socket->deleteLater();
        });
        // Comes last, with the handlers connected and the socket counted, so the script may greet
        // the client from within this call.
        script->opened(upgrade, reply);
    }

    std::unique_ptr<QThread> thread;
    QObject* context = nullptr;  // lives on `thread`
    PeerListener* listener = nullptr;  // lives on `thread`, child of the server
    // Stays 0 until listening succeeds, which is how the constructor learns whether it did.
    std::uint16_t port = 0;
    bool secure = false;
    std::filesystem::path mediaDirectory;

    // "media/<name>": a file of the media fixtures; "media/oversize" a body of
    // 21 MiB made on the fly. Names are plain file names, never paths.
    Reply media(const std::string& name) const {
        // 21 * 1024 * 1024 is 22,020,096 bytes. Every byte is 0xff, so despite the type it claims
        // the body is no picture.
        if (name == "oversize") return {200, std::string(21u * 1024 * 1024, '\xff'), "", "image/jpeg"};
        // A leading dot covers ".." as well as hidden files, and the route's pattern lets no slash
        // through, so the name stays within the media directory.
        if (name.empty() || name.front() == '.') return Reply::error(404, "no such media");
        std::ifstream file(mediaDirectory / name, std::ios::binary);
        if (!file) return Reply::error(404, "no such media");
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const auto extension = std::filesystem::path(name).extension().string();
        // Extensions are compared with their case, so "a.PNG" is sent as application/octet-stream.
        const std::string type = extension == ".png" ? "image/png"
                                 : extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
                                 : extension == ".webm"                        ? "video/webm"
                                                                               : "application/octet-stream";
        return {200, bytes.str(), "", type};
    }

    std::string baseURL() const { return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/"; }

    // A copy (tests may swap fixtures while the peer serves), its media
    // addresses ("media/<name>") made addresses on this peer, whatever its port.
    json fixture(const std::string& name) const {
        json value;
        {
            std::lock_guard lock(mutex);
            // An unknown name throws from at(), which route() turns into a 500. The lock covers
            // the copy alone; the addresses are rewritten after it is released.
            value = fixtures.at(name);
        }
        resolveMedia(value, baseURL());
        return value;
    }

    static void resolveMedia(json& value, const std::string& base) {
        if (value.is_string()) {
            // Applies to each string value at any depth that begins with "media/", whatever its
            // key. The new text is complete before the assignment replaces the string that `text`
            // refers to.
            if (const auto& text = value.get_ref<const std::string&>(); text.starts_with("media/")) value = base + text;
        } else if (value.is_structured()) {
            for (auto& member : value) resolveMedia(member, base);
        }
    }

    static std::string randomText() {
        // One generator per thread, because tokens are made on the server's thread and also by
        // issueToken() on the caller's, and a generator must not be shared without a lock.
        static thread_local std::mt19937_64 random{std::random_device{}()};
        std::ostringstream text;
        // Two 64-bit numbers in hex without padding, so the text has at most 32 digits and now and
        // then fewer.
        text << std::hex << random() << random();
        return text.str();
    }

    static std::string digest(const std::string& token) {
        // Always 64 hex digits. Tokens are stored and looked up in this form, so the sessions file
        // holds digests and no usable token.
        return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
    }

    std::string newToken() {
        std::string token = randomText();
        // The insert and the save share one lock, so two tokens made at once cannot write the file
        // over each other. The plain token is returned here and not kept.
        std::lock_guard lock(mutex);
        tokens.insert(digest(token));
        saveSessions();
        return token;
    }

    void loadSessions() {
        // Runs in the constructor before the server's thread exists, and so without the lock.
        if (!sessionsFile) return;
        std::error_code error;
        if (!std::filesystem::exists(*sessionsFile, error)) return;
        std::ifstream file(*sessionsFile);
        const json stored = json::parse(file, nullptr, false);
        // contains() has to come before the lookup, as reading an absent key of a const object is
        // undefined. Broken text and an unexpected shape both lead to a warning and an empty
        // start.
        if (stored.is_discarded() || !stored.is_object() || !stored.contains("sessions") || !stored["sessions"].is_array()) {
            std::fprintf(stderr, "backend peer: %s is unreadable; starting without sessions\n", sessionsFile->c_str());
            return;
        }
        for (const auto& entry : stored["sessions"]) {
            if (entry.is_string()) tokens.insert(entry.get<std::string>());
        }
    }

    // Under `mutex`. A new file beside the old one, then renamed over it: a
    // crash leaves the old sessions or the new ones, never half a file.
    void saveSessions() {
        if (!sessionsFile) return;
        std::error_code error;
        // An error here is left to the open below, which fails if the directory is not there.
        std::filesystem::create_directories(sessionsFile->parent_path(), error);
        const std::filesystem::path partial = sessionsFile->string() + ".partial";
        const std::string text = json{{"sessions", json(std::vector<std::string>(tokens.begin(), tokens.end()))}}.dump();
        // On creation the mode gives access to the owner alone.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        // write() may take fewer bytes than it was given, so the loop goes on from where it
        // stopped. An interrupted call is repeated; any other error, or no progress at all, ends
        // the attempt.
        for (std::size_t done = 0; written && done < text.size();) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            written = wrote > 0;
            if (written) done += static_cast<std::size_t>(wrote);
        }
        // The data must be on the disk before the rename makes the file current, or a crash could
        // leave the new name with incomplete contents.
        written = written && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        // A failed save is only reported. The sessions stay valid in memory, and the next change
        // tries to write them all again.
        if (!written || ::rename(partial.c_str(), sessionsFile->c_str()) != 0) {
            std::fprintf(stderr, "backend peer: could not write %s: %s\n", sessionsFile->c_str(), std::strerror(errno));
            ::unlink(partial.c_str());
        }
    }

    // The start page of the browser sign-in: a 302 to the callback.
    Reply webSignInStart(const RecordedRequest& request) {
        const std::optional<std::string> state = request.queryItem("state");
        // An absent provider compares unequal to "apple", so it is refused along with any other
        // provider.
        if (request.queryItem("provider") != "apple" || !state) return Reply::error(400, "expected provider and state");
        WebSignInAnswer answer = WebSignInAnswer::token;
        std::string oneTime = "ott-" + randomText();
        {
            std::lock_guard lock(mutex);
            if (!webSignInAnswers.empty()) {
                answer = webSignInAnswers.front();
                webSignInAnswers.pop_front();
            }
            // Kept whatever the answer is, also when the callback carries no token, so each
            // accepted start adds one to unusedOneTimeTokens().
            oneTimeTokens.insert(oneTime);
        }
        // The state comes back percent-encoded, as a "&" or "=" in it would break up the items:
        // "a&b" returns as "state=a%26b", and for wrongState as "state=not-a%26b".
        const std::string stateItem = "state=" + QUrl::toPercentEncoding(QString::fromStdString(
                                                      answer == WebSignInAnswer::wrongState ? "not-" + *state : *state))
                                                      .toStdString();
        std::string items;
        switch (answer) {
            case WebSignInAnswer::token:
            case WebSignInAnswer::wrongState:
            case WebSignInAnswer::inQuery: items = stateItem + "&token=" + oneTime; break;
            case WebSignInAnswer::cancelled: items = stateItem + "&error=cancelled"; break;
            case WebSignInAnswer::accessDenied: items = stateItem + "&error=access_denied"; break;
            case WebSignInAnswer::noToken: items = stateItem; break;
        }
        Reply reply = Reply::empty(302);
        reply.location = callbackScheme + "://auth/callback" + (answer == WebSignInAnswer::inQuery ? "?" : "#") + items;
        return reply;
    }

    // A token the start page issued is taken once; others pass as they always did.
    bool takeOneTimeToken(const std::string& token) {
        std::lock_guard lock(mutex);
        // Used tokens are tested first. A token known to neither set is accepted each time, while
        // an issued one moves to the used set and is refused from then on.
        if (usedOneTimeTokens.contains(token)) return false;
        if (oneTimeTokens.erase(token)) usedOneTimeTokens.insert(token);
        return true;
    }

    bool authorized(const RecordedRequest& request) {
        const auto value = request.header("Authorization");
        // The scheme is compared exactly, with its case and a single space; the token begins after
        // those 7 characters.
        if (!value || !value->starts_with("Bearer ")) return false;
        std::lock_guard lock(mutex);
        return tokens.contains(digest(value->substr(7)));
    }

    std::optional<PeerFailure> takeFailure(const std::string& path) {
        std::lock_guard lock(mutex);
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            // The queue is searched in order, and entries bound to another path are passed over
            // but kept. With one for "api/user" ahead of one for any path, a request for
            // "api/characters" takes the second and leaves the first waiting.
            if (it->path && *it->path != path) continue;
            // Copied before the count falls, because the last use erases the entry it comes from.
            PeerFailure failure = it->failure;
            if (--it->remaining <= 0) failures.erase(it);
            return failure;
        }
        return std::nullopt;
    }

    Reply signedIn(const std::string& token) { return Reply::ok({{"token", token}, {"user", fixture("session-user")}}); }

    // A page of a paged fixture: the first without a cursor, the one after the page whose cursor was sent otherwise.
    Reply page(const std::string& name, const std::string& cursorKey, const std::optional<std::string>& cursor,
               json extra) {
        // The fixture needs at least one page, as a request without a cursor is answered with the
        // first.
        const json pages = fixture(name).at("pages");
        std::size_t index = 0;
        if (cursor) {
            // Starting past the end marks the cursor as unknown until a page matches. With cursors
            // "a" and "b" on the first two of three pages, "b" gives index 2, the third page. A
            // cursor found on the last page leads past the end too and is refused in the same way.
            index = pages.size();
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (pages[i].value(cursorKey, json()) == *cursor) index = i + 1;
            }
            if (index >= pages.size()) return Reply::error(400, "unknown cursor");
        }
        json reply = pages[index];
        reply.update(extra);
        return Reply::ok(reply);
    }

    std::set<std::string> diaryMarksOf(const std::string& persona) const {
        // Returns a copy, so callers can go through it without the lock, which they must not hold
        // when they go on to read a fixture.
        std::lock_guard lock(mutex);
        const auto found = diaryMarks.find(persona);
        return found == diaryMarks.end() ? std::set<std::string>() : found->second;
    }

    // The diary fixture's entries in order, each with the index of its fixture page.
    std::vector<std::pair<json, std::size_t>> diaryEntries() const {
        // Flattens the pages into one list so that a position can be found by entry id; the page
        // index is kept because diaryPage() must stop where a fixture page ends.
        std::vector<std::pair<json, std::size_t>> entries;
        const json pages = fixture("diary").at("pages");
        for (std::size_t page = 0; page < pages.size(); ++page) {
            for (const auto& entry : pages[page].at("entries")) entries.emplace_back(entry, page);
        }
        return entries;
    }

    std::int64_t diaryUnreadInFixture() const {
        std::int64_t unread = 0;
        // An entry without a "read" field counts as unread. Marks are left out here, so the
        // difference from diaryUnread() is the number of unread entries marked since.
        for (const auto& [entry, page] : diaryEntries()) unread += entry.value("read", false) ? 0 : 1;
        return unread;
    }

    std::int64_t diaryUnread(const std::string& persona) const {
        const auto marks = diaryMarksOf(persona);
        std::int64_t unread = 0;
        for (const auto& [entry, page] : diaryEntries()) {
            if (!entry.value("read", false) && !marks.contains(entry.value("id", ""))) ++unread;
        }
        return unread;
    }

    // Entries after the one named by `before` (the fixture's cursors are entry
    // ids), up to the end of its fixture page and at most `limit`; marked
    // entries read.
    Reply diaryPage(const std::string& persona, const std::optional<std::string>& before,
                    const std::optional<std::string>& limitText) {
        const auto entries = diaryEntries();
        std::size_t start = 0;
        if (before) {
            bool known = false;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first.value("id", "") != *before) continue;
                // Reading resumes after the named entry, which the client already has. Without a
                // cursor `start` stays 0.
                start = i + 1;
                known = true;
            }
            if (!known) return Reply::error(400, "unknown cursor");
        }
        std::size_t limit = entries.size();
        if (limitText) {
            try {
                // Text that does not begin with a number, or one out of range, throws and ends in
                // the same 400 as zero or a negative value.
                const long long value = std::stoll(*limitText);
                if (value <= 0) return Reply::error(400, "bad limit");
                limit = static_cast<std::size_t>(value);
            } catch (const std::exception&) {
                return Reply::error(400, "bad limit");
            }
        }
        const auto marks = diaryMarksOf(persona);
        json page = json::array();
        std::size_t end = start;
        // With fixture pages of 3 and 2 entries and a limit of 2, the replies hold entries 0 and
        // 1, then 2 alone because its page ends, then 3 and 4. After the last entry the first test
        // fails before entries[start] is touched, which gives an empty page.
        while (end < entries.size() && end - start < limit && entries[end].second == entries[start].second) {
            json entry = entries[end].first;
            if (marks.contains(entry.value("id", ""))) entry["read"] = true;
            page.push_back(std::move(entry));
            ++end;
        }
        json reply = {{"persona_id", persona}, {"entries", page}, {"has_more", end < entries.size()}};
        // If entries remain, the loop took at least one, as the limit is 1 or more; so end - 1 is
        // the last entry sent, and its id leads to the next page.
        if (end < entries.size()) reply["next_before"] = entries[end - 1].first.value("id", "");
        return Reply::ok(reply);
    }

    // Fills the table that route() searches from the top. The handlers capture `this`, so Impl
    // must stay at its address while they exist. A captured segment is still percent-encoded,
    // since handle() records the path in that form.
    void buildRoutes() {
        // Any JSON object signs in: its contents are not looked at, and each call makes a new
        // token for the same fixture user.
        const auto signIn = [this](const std::smatch&, const RecordedRequest& request) {
            const auto body = parseBody(request.body);
            if (!body || !body->is_object()) return Reply::error(400, "expected a JSON object");
            return signedIn(newToken());
        };
        routes = {
            {"GET", std::regex("media/([A-Za-z0-9._-]+)"), false,
             [this](const std::smatch& match, const RecordedRequest&) { return media(match[1].str()); }},
            {"GET", std::regex("api/characters"), true,
             [this](const std::smatch&, const RecordedRequest&) { return Reply::ok(fixture("characters")); }},
            {"GET", std::regex("characters/([^/]+)"), false,
             [this](const std::smatch& match, const RecordedRequest&) {
                 const json characters = fixture("characters").at("characters");
                 for (const auto& character : characters) {
                     if (character.value("id", "") == match[1].str()) return Reply::ok(character);
                 }
                 return Reply::error(404, "no such character");
             }},
            {"POST", std::regex("api/agentic-ws/token"), true,
             [this](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 if (!body || !body->contains("agent")) return Reply::error(400, "expected an agent");
                 return Reply::ok(fixture("agent-token"));
             }},
            {"POST", std::regex("api/auth/sign-in/anonymous"), false, signIn},
            {"POST", std::regex("api/auth/sign-in/social"), false,
             [this](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 // Only the presence of the two keys is checked; the idToken itself is not
                 // verified.
                 if (!body || !body->contains("provider") || !body->contains("idToken")) {
                     return Reply::error(400, "expected provider and idToken");
                 }
                 return signedIn(newToken());
             }},
            {"POST", std::regex("api/auth/one-time-token/verify"), false,
             [this](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 // contains() goes first because the lookup on a non-const value would add an
                 // absent key, and would throw on something other than an object.
                 if (!body || !body->contains("token") || !(*body)["token"].is_string()) {
                     return Reply::error(400, "expected a token");
                 }
                 if (!takeOneTimeToken((*body)["token"].get<std::string>())) {
                     return Reply::error(401, "one-time token already used");
                 }
                 // Here the token sits inside "session", while signedIn() puts it at the top level
                 // beside the user.
                 return Reply::ok({{"session", {{"token", newToken()}}}, {"user", fixture("session-user")}});
             }},
            {"POST", std::regex("api/auth/sign-out"), true,
             [this](const std::smatch&, const RecordedRequest& request) {
                 std::lock_guard lock(mutex);
                 // The header can be read without a test because this route is authenticated, and
                 // authorized() has already found a "Bearer " value in it. The lock taken above
                 // also covers saveSessions(), which expects it.
                 tokens.erase(digest(request.header("Authorization")->substr(7)));
                 saveSessions();
                 return Reply::ok(json::object());
             }},
            {"GET", std::regex("auth/macos/start"), false,
             [this](const std::smatch&, const RecordedRequest& request) { return webSignInStart(request); }},
            {"GET", std::regex("api/user"), true,
             [this](const std::smatch&, const RecordedRequest&) { return Reply::ok(fixture("user")); }},
            {"DELETE", std::regex("api/user"), true, [](const std::smatch&, const RecordedRequest&) { return Reply::empty(); }},
            {"GET", std::regex("api/relay/([^/]+)/diary/v2"), true,
             [this](const std::smatch& match, const RecordedRequest& request) {
                 return diaryPage(match[1].str(), request.queryItem("before"), request.queryItem("limit"));
             }},
            {"POST", std::regex("api/relay/([^/]+)/diary/read"), true,
             [this](const std::smatch& match, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 if (!body || !body->contains("ids") || !(*body)["ids"].is_array()) return Reply::error(400, "expected ids");
                 {
                     // The inner block lets go of the lock before the reply calls diaryUnread(),
                     // which takes it itself.
                     std::lock_guard lock(mutex);
                     auto& marks = diaryMarks[match[1].str()];
                     for (const auto& id : (*body)["ids"]) {
                         // Ids that are not strings are passed over, and marking an entry twice
                         // has no further effect because the marks form a set.
                         if (id.is_string()) marks.insert(id.get<std::string>());
                     }
                 }
                 return Reply::ok({{"persona_id", match[1].str()}, {"unread_count", diaryUnread(match[1].str())}});
             }},
            {"GET", std::regex("api/relay/([^/]+)/diary/summary"), true,
             [this](const std::smatch& match, const RecordedRequest& request) {
                 if (!request.queryItem("tz")) return Reply::error(400, "expected tz");
                 json reply = fixture("diary-summary");
                 reply["persona_id"] = match[1].str();
                 // The fixture's count less the unread entries marked since.
                 const std::int64_t fixtureUnread = reply.value("unread_count", std::int64_t{0});
                 // Suppose the fixture's summary says 5 and its entries hold 3 unread, one of them
                 // marked since: 5 - (3 - 2) gives 4. The count may differ from the number of
                 // entries, so the result is kept from falling below zero.
                 reply["unread_count"] = std::max<std::int64_t>(
                     0, fixtureUnread - (diaryUnreadInFixture() - diaryUnread(match[1].str())));
                 return Reply::ok(reply);
             }},
            {"GET", std::regex("api/relay/([^/]+)"), true,
             [this](const std::smatch&, const RecordedRequest& request) {
                 // All personas share the one messages fixture; the path's segment is matched but
                 // not used.
                 return page("messages", "cursor", request.queryItem("after"), json::object());
             }},
            {"DELETE", std::regex("api/relay/([^/]+)"), true,
             [this](const std::smatch& match, const RecordedRequest&) {
                 std::lock_guard lock(mutex);
                 // Forgetting the marks brings the persona's diary back to the read flags of the
                 // fixture.
                 diaryMarks.erase(match[1].str());
                 return Reply::empty();
             }},
            {"POST", std::regex("api/push/devices"), true,
             [](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 // The device is checked for its "hwid" and then forgotten; the DELETE below does
                 // not ask whether it was ever registered.
                 if (!body || !body->contains("hwid")) return Reply::error(400, "expected a device");
                 return Reply::empty();
             }},
            {"DELETE", std::regex("api/push/devices"), true,
             [](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 if (!body || !body->contains("hwid")) return Reply::error(400, "expected a device");
                 return Reply::empty();
             }},
            {"POST", std::regex("api/agentic-chats/telegram/managed-bots/init"), true,
             [this](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 if (!body || !body->contains("characterId") || !(*body)["characterId"].is_string())
                     return Reply::error(400, "expected a characterId");
                 return telegramInit((*body)["characterId"].get<std::string>());
             }},
            {"GET", std::regex("api/agentic-chats/telegram/managed-bots/status"), true,
             [this](const std::smatch&, const RecordedRequest&) { return telegramStatus(); }},
            {"DELETE", std::regex("api/agentic-chats/telegram/managed-bots/([^/]+)"), true,
             [this](const std::smatch& match, const RecordedRequest&) { return telegramUnlink(match[1].str()); }},
            {"GET", std::regex("updates/feed\\.json(\\.sig)?"), false,
             [this](const std::smatch& match, const RecordedRequest&) {
                 std::lock_guard lock(mutex);
                 // One pattern serves both addresses: the optional group matches when the path
                 // ends in ".sig", and that picks the signature and its text type.
                 const auto& served = match[1].matched ? updateFeedSignature : updateFeed;
                 if (!served) return Reply::error(404, "no update feed");
                 return Reply{200, *served, {}, match[1].matched ? "text/plain" : "application/json"};
             }},
            {"POST", std::regex("api/voice/session"), true,
             [this](const std::smatch&, const RecordedRequest& request) {
                 const auto body = parseBody(request.body);
                 if (!body || !body->is_object()) return Reply::error(400, "expected a JSON object");
                 std::lock_guard lock(mutex);
                 return Reply::ok(voiceSession);
             }},
        };
    }

    Reply route(const RecordedRequest& request) {
        for (const Route& candidate : routes) {
            std::smatch match;
            // Another method on a known path simply fails to match, so it ends as 404. regex_match
            // needs the whole path, which keeps "api/relay/([^/]+)" from taking
            // "api/relay/x/diary/v2".
            if (candidate.method != request.method || !std::regex_match(request.path, match, candidate.path)) continue;
            if (candidate.authenticated && !authorized(request)) return Reply::error(401, "unauthorized");
            // An exception from a handler, such as a fixture lacking a key, becomes a 500 that
            // carries its text and does not leave through Qt's event loop.
            try {
                return candidate.answer(match, request);
            } catch (const std::exception& error) {
                return Reply::error(500, error.what());
            }
        }
        return Reply::error(404, "no such route");
    }

    // The server's thread.
    void handle(const QHttpServerRequest& request, QTcpSocket* socket) {
        RecordedRequest recordedRequest;
        // valueToKey() gives null for a value it has no name for, so it is asked once as a test
        // before the result is used. The key is then put in upper case to match the route table:
        // "Delete" becomes "DELETE".
        recordedRequest.method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                     static_cast<int>(request.method()))
                                     ? QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                                               static_cast<int>(request.method())))
                                           .toUpper()
                                           .toStdString()
                                     : "UNKNOWN";
        recordedRequest.path = request.url().path(QUrl::FullyEncoded).toStdString();
        // Routes, recorded requests and the paths given to failNext() all use this form,
        // "api/user" for "/api/user".
        if (recordedRequest.path.starts_with('/')) recordedRequest.path.erase(0, 1);
        recordedRequest.query = request.url().query(QUrl::FullyEncoded).toStdString();
        for (const auto& [name, value] : request.headers()) recordedRequest.headers.emplace_back(name.toStdString(), value.toStdString());
        recordedRequest.body = request.body().toStdString();
        {
            std::lock_guard lock(mutex);
            // Comes before the failure is chosen, so dropped and failed requests are recorded as
            // well.
            recorded.push_back(recordedRequest);
        }

        QPointer<QTcpSocket> target(socket);
        const auto failure = takeFailure(recordedRequest.path);
        if (!failure) {
            socket->write(encodeReply(route(recordedRequest)));
            return;
        }
        // status, malformedJSON, drop and redirect never run the route, so such a request changes
        // no state and issues no token. The other three run it and disturb only how the reply is
        // sent.
        switch (failure->kind) {
            case PeerFailure::Kind::status:
                socket->write(encodeReply(failure->status == 204 ? Reply::empty()
                                                                 : Reply::error(failure->status, "failure requested")));
                return;
            // The declared length fits these bytes, so the transfer succeeds under status 200 and
            // the fault appears only when the JSON is parsed.
            case PeerFailure::Kind::malformedJSON: socket->write(encodeReply({200, "{\"characters\": [ {"})); return;
            // Closes the connection at once with no reply at all.
            case PeerFailure::Kind::drop: socket->abort(); return;
            case PeerFailure::Kind::redirect: {
                Reply reply = Reply::empty(failure->status);
                reply.location = failure->location;
                socket->write(encodeReply(reply));
                return;
            }
            case PeerFailure::Kind::delay: {
                // The route runs when the request arrives and only the sending waits, so a
                // sign-out that is answered late has already removed its token.
                const QByteArray bytes = encodeReply(route(recordedRequest));
                QTimer::singleShot(failure->delay, context, [target, bytes] {
                    // The client may have given up in the meantime, which leaves a null pointer or
                    // a socket that is no longer connected.
                    if (target && target->state() == QAbstractSocket::ConnectedState) target->write(bytes);
                });
                return;
            }
            // The head promises a body by its length and none follows, so the client waits until
            // its own limit ends the request.
            case PeerFailure::Kind::stallAfterHead: socket->write(encodeHead(route(recordedRequest))); return;
            case PeerFailure::Kind::slowChunks: {
                const Reply reply = route(recordedRequest);
                socket->write(encodeHead(reply));
                // The first chunk follows the head immediately; `delay` is the pause between one
                // chunk and the next.
                writeSlowly(target, context, std::make_shared<const QByteArray>(QByteArray::fromStdString(reply.body)), 0,
                            failure->chunkBytes, failure->delay);
                return;
            }
        }
    }
};

namespace {

class PeerServer final : public QAbstractHttpServer {
public:
    explicit PeerServer(BackendPeer::Impl* peer) : peer_(peer) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // A web-socket upgrade is answered by the server's own handshake once
        // this returns true, so nothing may be written to it here.
        if (request.value(QByteArrayLiteral("upgrade")).compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        peer_->handle(request, socket);
        return true;
    }
    // handleRequest() returns true for every request, so there is nothing left to answer here; the
    // base class requires the method.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    // Not owned. The server is a descendant of `context`, which the destructor deletes before Impl
    // goes.
    BackendPeer::Impl* peer_;
};

}  // namespace

BackendPeer::BackendPeer(Options options) : impl_(std::make_shared<Impl>()) {
    const std::filesystem::path directory = options.fixtures.empty() ? defaultFixtures() : options.fixtures;
    // All of these must be there and parse, so a broken fixture set stops the peer at the start
    // and not in the middle of a test.
    for (const char* name : {"characters", "user", "session-user", "agent-token", "messages", "diary", "diary-summary",
                             "telegram-link-init", "telegram-status"}) {
        std::ifstream file(directory / (std::string(name) + ".json"));
        if (!file) throw std::runtime_error("fixture missing: " + (directory / name).string() + ".json");
        json value = json::parse(file, nullptr, false);
        if (value.is_discarded()) throw std::runtime_error(std::string("fixture is not JSON: ") + name + ".json");
        impl_->fixtures[name] = std::move(value);
    }
    impl_->callbackScheme = options.callbackScheme;
    impl_->sessionsFile = options.sessionsFile;
    impl_->loadSessions();
    // A fixture directory without media of its own uses that of the default set.
    impl_->mediaDirectory = std::filesystem::is_directory(directory / "media")
                                ? directory / "media"
                                : std::filesystem::path(defaultFixtures()) / "media";
    impl_->buildRoutes();

    impl_->thread = std::make_unique<QThread>();
    impl_->thread->setObjectName("backend-peer");
    impl_->context = new QObject();
    // Only an object without a parent can be moved to another thread. What hangs below it is
    // created on that thread by the call further down.
    impl_->context->moveToThread(impl_->thread.get());
    impl_->thread->start();
    Impl* raw = impl_.get();
    const std::uint16_t wanted = options.port;
    std::string badIdentity;
    // The constructor waits for this call, so the lambda may refer to its local variables. The
    // wait also means that `port`, `secure` and `badIdentity` are settled when they are read
    // below.
    QMetaObject::invokeMethod(
        raw->context,
        [raw, wanted, &options, &badIdentity] {
            auto* server = new PeerServer(raw);
            server->setParent(raw->context);
            try {
                raw->listener = new PeerListener(options.tls, server);
            } catch (const std::invalid_argument& error) {
                // The exception must not leave through the other thread's event loop, so its text
                // is carried over and thrown again on the caller's side.
                badIdentity = error.what();
                return;
            }
            // A wanted port of 0 lets the system choose a free one, which is why the number is
            // read back from the listener. On failure `port` keeps its 0.
            if (!raw->listener->listen(QHostAddress::LocalHost, wanted)) return;
            raw->port = raw->listener->serverPort();
            raw->secure = raw->listener->isSecure();
            server->bind(raw->listener);
            QObject::connect(server, &QAbstractHttpServer::newWebSocketConnection, raw->context, [raw, server] {
                // One signal may stand for several waiting connections, so they are taken until
                // none is left. release() gives up the server's ownership, and adoptAgentSocket()
                // sets the new parent.
                while (server->hasPendingWebSocketConnections()) {
                    raw->adoptAgentSocket(server->nextPendingWebSocketConnection().release());
                }
            });
        },
        Qt::BlockingQueuedConnection);
    // A constructor that throws does not get its destructor run, so the thread has to be stopped
    // here first. An unusable TLS identity and a port that could not be taken give different
    // exception types.
    if (impl_->port == 0) {
        QMetaObject::invokeMethod(raw->context, [raw] { delete raw->context; }, Qt::BlockingQueuedConnection);
        impl_->thread->quit();
        impl_->thread->wait();
        if (!badIdentity.empty()) throw std::invalid_argument(badIdentity);
        throw std::runtime_error("the backend peer could not listen on port " + std::to_string(wanted));
    }
}

BackendPeer::~BackendPeer() {
    Impl* raw = impl_.get();
    // Deleted on its own thread, as the server, the listener, the sockets and the timers below it
    // belong there. Only then is the loop told to end, and the wait makes sure that nothing still
    // uses Impl when it is freed. Destroying the peer from that same thread would block forever.
    QMetaObject::invokeMethod(raw->context, [raw] { delete raw->context; }, Qt::BlockingQueuedConnection);
    impl_->thread->quit();
    impl_->thread->wait();
}

std::uint16_t BackendPeer::port() const { return impl_->port; }

std::string BackendPeer::baseURL() const { return impl_->baseURL(); }

std::size_t BackendPeer::connectionsAccepted() const { return impl_->listener->connectionsAccepted(); }

void BackendPeer::failNext(PeerFailure failure, int count, std::optional<std::string> path) {
    // A count of zero or less adds nothing. Further failures queue up behind those already
    // waiting.
    if (count <= 0) return;
    std::lock_guard lock(impl_->mutex);
    impl_->failures.push_back({failure, count, std::move(path)});
}

void BackendPeer::clearFailures() {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.clear();
}

std::vector<RecordedRequest> BackendPeer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can look through it while the server goes on recording.
    return impl_->recorded;
}

void BackendPeer::serveAgents(std::shared_ptr<WebSocketPeer::Script> script, const std::string& slug) {
    std::lock_guard lock(impl_->mutex);
    if (script) {
        // Replaces the script for later upgrades; connections already open stay with the one they
        // were opened with.
        impl_->agentScripts[slug] = std::move(script);
    } else {
        impl_->agentScripts.erase(slug);
    }
}

std::size_t BackendPeer::openAgentConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->openAgentSockets;
}

void BackendPeer::closeAgentConnections(std::uint16_t code) {
    Impl* raw = impl_.get();
    QMetaObject::invokeMethod(
        raw->context,
        [raw, code] {
            // Direct children of this type are the adopted sockets, as adoptAgentSocket() gives
            // them this parent. openAgentConnections() goes down as their disconnected signals
            // arrive.
            for (QWebSocket* socket : raw->context->findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly)) {
                socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
            }
        },
        Qt::BlockingQueuedConnection);
}

void BackendPeer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

void BackendPeer::answerWebSignIn(WebSignInAnswer answer, int count) {
    std::lock_guard lock(impl_->mutex);
    // Answers add to those already queued, and a count of zero or less adds none.
    for (int i = 0; i < count; ++i) impl_->webSignInAnswers.push_back(answer);
}

std::size_t BackendPeer::unusedOneTimeTokens() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->oneTimeTokens.size();
}

void BackendPeer::setFixture(const std::string& name, std::string jsonText) {
    json value = json::parse(jsonText, nullptr, false);
    // Checked before the lock and the assignment, so text that does not parse leaves the old
    // fixture in use.
    if (value.is_discarded()) throw std::invalid_argument("fixture is not JSON: " + name);
    std::lock_guard lock(impl_->mutex);
    impl_->fixtures[name] = std::move(value);
    // The working list of bots was copied from the old fixture; dropping it makes the next use
    // copy the new one. Activations already set stay in force.
    if (name == "telegram-status") impl_->telegramBots.reset();
}

void BackendPeer::activateTelegramBot(const std::string& characterId, int afterPolls) {
    std::lock_guard lock(impl_->mutex);
    // A count below 1 is raised to 1, which activates at the next poll. A second call for the same
    // character replaces the earlier count.
    impl_->telegramActivations[characterId] = std::max(afterPolls, 1);
}

std::string BackendPeer::issueToken() { return impl_->newToken(); }

void BackendPeer::serveUpdateFeed(std::string feed, std::string signature) {
    std::lock_guard lock(impl_->mutex);
    // Feed and signature are replaced under one lock. An empty string counts as set and is served
    // with 200; only before the first call do the routes answer 404.
    impl_->updateFeed = std::move(feed);
    impl_->updateFeedSignature = std::move(signature);
}

void BackendPeer::setVoiceSessionAnswer(const std::string& answer) {
    // Text that is not JSON throws here, before the stored answer is touched.
    auto parsed = json::parse(answer);
    std::lock_guard lock(impl_->mutex);
    impl_->voiceSession = std::move(parsed);
}

void BackendPeer::revokeTokens() {
    std::lock_guard lock(impl_->mutex);
    // Authenticated requests get 401 from here on, and the sessions file is emptied as well, so a
    // restart does not bring the tokens back. Agent sockets that are already open stay open.
    impl_->tokens.clear();
    impl_->saveSessions();
}

std::string BackendPeer::defaultFixtures() { return LUMORA_BACKEND_PEER_FIXTURES; }

}  // namespace lumora::peers
