#pragma once

// An agent service on loopback for tests: a scripted behaviour of the
// web-socket peer that serves "/agents/<slug>/<instance>" (one instance, or
// every one) with a "_pk" query item, greets every connection with its
// identity and state frames, and
// answers "rpc" calls by method as a test scripts them (a result, a
// rejection with or without "error", a "done": false reply before the last,
// a reply held until the test releases it, or none at all). Closes, drops and
// refusals go through socket(); it serves ws, or wss with a certificate.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::peers {

class AgentChannelPeer {
public:
    struct Options {
        std::string slug = "account-agent";
        // Empty: every instance, each greeted with its own name.
        std::string instance = "user-1";
        // The state frame sent after the identity on every connection; none when null.
        nlohmann::json state = nullptr;
        std::optional<TLSIdentity> tls;
    };

    // How calls of one method are answered.
    struct Answer {
        enum class Kind { success, rejection, streamed, late, never };
        Kind kind = Kind::never;
        nlohmann::json result;              // success, streamed (the last reply), late
        std::optional<std::string> error;   // rejection
        nlohmann::json partial;             // streamed: the "done": false reply's result

        static Answer success(nlohmann::json result) { return {Kind::success, std::move(result), {}, nullptr}; }
        static Answer rejection(std::optional<std::string> error) { return {Kind::rejection, nullptr, std::move(error), nullptr}; }
        static Answer streamed(nlohmann::json partial, nlohmann::json result) {
            return {Kind::streamed, std::move(result), {}, std::move(partial)};
        }
        // Answered with `result` only when releaseLate() is called.
        static Answer late(nlohmann::json result) { return {Kind::late, std::move(result), {}, nullptr}; }
        static Answer never() { return {}; }
    };

    struct Call {
        std::string id;
        std::string method;
        nlohmann::json args;
    };

    // Listens on 127.0.0.1 at a free port. Needs a QCoreApplication.
    explicit AgentChannelPeer(Options options);
    AgentChannelPeer() : AgentChannelPeer(Options{}) {}
    ~AgentChannelPeer();
    AgentChannelPeer(const AgentChannelPeer&) = delete;
    AgentChannelPeer& operator=(const AgentChannelPeer&) = delete;

    // "http://127.0.0.1:<port>/api" ("https" with TLS): the base the client derives its URL from.
    std::string apiBase() const;
    WebSocketPeer& socket() noexcept { return socket_; }
    // The behaviour itself, for another host to play on its own port (the
    // backend peer's agent channel); calls, keys and refusals count there
    // too, while the send operations reach only this peer's own sockets.
    std::shared_ptr<WebSocketPeer::Script> script() const;

    // For calls from now on; methods without an answer are never answered.
    void answer(const std::string& method, Answer answer);
    // Sends the held replies of late answers; returns how many.
    std::size_t releaseLate();

    void sendIdentity();
    void sendState(const nlohmann::json& state);
    // Any frame text as it is (unclassifiable frames, replies for unknown ids).
    void sendFrame(const std::string& text) { socket_.sendText(text); }

    // The calls received, in order.
    std::vector<Call> calls() const;
    // The "_pk" of every accepted connection, in order.
    std::vector<std::string> keys() const;
    // Upgrades refused for a wrong path (404) or a missing "_pk" (400).
    std::size_t refusals() const;

    struct State;

private:
    WebSocketPeer socket_;
    std::shared_ptr<State> state_;
};

}  // namespace lumora::peers
