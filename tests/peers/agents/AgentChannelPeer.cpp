/*
 * Plays the server side of an agent channel over a web-socket peer. State, installed as the
 * socket's script, decides on upgrades, greets opened connections and answers rpc frames, while
 * the outer class scripts the answers, pushes frames and reads back what was recorded. Both sides
 * meet in State under its mutex, which is released before a frame is sent. A late reply is parked
 * in State until releaseLate() sends it.
 */
#include "tests/peers/agents/AgentChannelPeer.h"

#include <mutex>

#include "Foundation/URLComponents.h"

namespace lumora::peers {

namespace {

WebSocketPeer::Frame textFrame(const std::string& text) { return {false, {text.begin(), text.end()}}; }

nlohmann::json identity(const std::string& slug, const std::string& instance) {
    return {{"type", "cf_agent_identity"}, {"name", instance}, {"agent", slug}};
}

// The instance segment of "/agents/<slug>/<instance>" as it is encoded; none for another path.
std::optional<std::string> instanceIn(const std::optional<platform::URLComponents>& target, const std::string& slug) {
    // The closing slash keeps a longer slug out: with "account-agent", the path
    // "/agents/account-agent-2/x" does not match.
    const std::string prefix = "/agents/" + slug + "/";
    if (!target || !target->percentEncodedPath().starts_with(prefix)) return std::nullopt;
    const std::string& path = target->percentEncodedPath();
    std::string instance = path.substr(prefix.size());
    // Exactly one non-empty segment may follow the slug, so "user-1/x" is turned down. An encoded
    // slash, as in "a%2Fb", stays part of the name because the path is not decoded.
    if (instance.empty() || instance.find('/') != std::string::npos) return std::nullopt;
    return instance;
}

nlohmann::json stateFrame(const nlohmann::json& state) { return {{"type", "cf_agent_state"}, {"state", state}}; }

}  // namespace

struct AgentChannelPeer::State final : WebSocketPeer::Script {
    explicit State(Options options) : options(std::move(options)) {}

    std::optional<int> refusal(const WebSocketPeer::UpgradeRequest& request) override {
        const auto target = platform::URLComponents::parse(request.target);
        const auto instance = instanceIn(target, options.slug);
        std::lock_guard lock(mutex);
        // The path is judged before the key, so a wrong path without a key counts once, as 404.
        // The configured instance is compared with the encoded segment.
        if (!instance || (!options.instance.empty() && *instance != options.instance)) {
            ++refused;
            return 404;
        }
        const auto items = target->queryItems();
        if (items) {
            for (const auto& item : *items) {
                // The first non-empty key wins: "?_pk=&_pk=abc" records "abc". One key is stored
                // per accepted upgrade.
                if (item.name == "_pk" && item.value && !item.value->empty()) {
                    keys.push_back(*item.value);
                    return std::nullopt;
                }
            }
        }
        ++refused;
        return 400;
    }

    void opened(const WebSocketPeer::UpgradeRequest& request, const WebSocketPeer::Reply& reply) override {
        nlohmann::json state;
        {
            std::lock_guard lock(mutex);
            state = options.state;
        }
        const auto instance = instanceIn(platform::URLComponents::parse(request.target), options.slug);
        reply(textFrame(identity(options.slug, instance.value_or(options.instance)).dump()));
        if (!state.is_null()) reply(textFrame(stateFrame(state).dump()));
    }

    void received(const WebSocketPeer::Frame& frame, const WebSocketPeer::Reply& reply) override {
        if (frame.binary) return;
        // With exceptions off, malformed text gives a discarded value, which is not an object and
        // is dropped by the check below.
        const auto request = nlohmann::json::parse(frame.payload.begin(), frame.payload.end(), nullptr, false);
        if (!request.is_object() || request.value("type", "") != "rpc" || !request.contains("id") ||
            !request["id"].is_string()) {
            return;
        }
        const std::string id = request["id"];
        const std::string method = request.value("method", "");
        // Starts as Kind::never, so a call to an unscripted method is recorded but gets no reply.
        Answer answer;
        {
            std::lock_guard lock(mutex);
            calls.push_back({id, method, request.value("args", nlohmann::json())});
            if (auto found = answers.find(method); found != answers.end()) answer = found->second;
            // Held under the same lock that records the call, so once calls() shows it,
            // releaseLate() finds its reply.
            if (answer.kind == Answer::Kind::late) held.push_back(resultFrame(id, answer.result));
        }
        switch (answer.kind) {
            case Answer::Kind::success: reply(textFrame(resultFrame(id, answer.result).dump())); break;
            case Answer::Kind::rejection: {
                nlohmann::json rejected{{"type", "rpc"}, {"id", id}, {"success", false}};
                if (answer.error) rejected["error"] = *answer.error;
                reply(textFrame(rejected.dump()));
                break;
            }
            // Two frames share the call's id: the partial result with "done" false, then the final
            // one with "done" true.
            case Answer::Kind::streamed: {
                auto partial = resultFrame(id, answer.partial);
                partial["done"] = false;
                reply(textFrame(partial.dump()));
                auto last = resultFrame(id, answer.result);
                last["done"] = true;
                reply(textFrame(last.dump()));
                break;
            }
            case Answer::Kind::late:
            case Answer::Kind::never: break;
        }
    }

    static nlohmann::json resultFrame(const std::string& id, const nlohmann::json& result) {
        nlohmann::json answer{{"type", "rpc"}, {"id", id}, {"success", true}};
        // A null result leaves the "result" key out instead of sending null.
        if (!result.is_null()) answer["result"] = result;
        return answer;
    }

    // Guards answers, held, calls, keys and refused; options is const and can be read without it.
    mutable std::mutex mutex;
    const Options options;
    std::map<std::string, Answer> answers;
    std::vector<nlohmann::json> held;
    std::vector<Call> calls;
    std::vector<std::string> keys;
    std::size_t refused = 0;
};

// socket_ is declared before state_, so options.tls is read before options is moved from. Swapping
// the two members would break that.
AgentChannelPeer::AgentChannelPeer(Options options)
    : socket_(WebSocketPeer::Options{options.tls}), state_(std::make_shared<State>(std::move(options))) {
    socket_.setScript(state_);
}

// Detaches the script from this socket only; another host that holds script() keeps the state
// alive.
AgentChannelPeer::~AgentChannelPeer() { socket_.setScript(nullptr); }

std::shared_ptr<WebSocketPeer::Script> AgentChannelPeer::script() const { return state_; }

std::string AgentChannelPeer::apiBase() const {
    const std::string ws = socket_.url("/api");
    return (ws.rfind("wss", 0) == 0 ? "https" : "http") + ws.substr(ws.find(':'));
}

void AgentChannelPeer::answer(const std::string& method, Answer answer) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier answer for the method; replies already held keep their old result.
    state_->answers[method] = std::move(answer);
}

std::size_t AgentChannelPeer::releaseLate() {
    std::vector<nlohmann::json> held;
    {
        std::lock_guard lock(state_->mutex);
        // The swap empties the list under the lock, so no reply is released twice, and sending
        // happens after unlocking.
        held.swap(state_->held);
    }
    for (const auto& reply : held) socket_.sendText(reply.dump());
    return held.size();
}

void AgentChannelPeer::sendIdentity() {
    socket_.sendText(identity(state_->options.slug, state_->options.instance).dump());
}

void AgentChannelPeer::sendState(const nlohmann::json& state) { socket_.sendText(stateFrame(state).dump()); }

std::vector<AgentChannelPeer::Call> AgentChannelPeer::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<std::string> AgentChannelPeer::keys() const {
    std::lock_guard lock(state_->mutex);
    return state_->keys;
}

std::size_t AgentChannelPeer::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refused;
}

}  // namespace lumora::peers
