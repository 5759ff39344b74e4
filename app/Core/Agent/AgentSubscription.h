#pragma once

// The holder of one agent connection: its identity key, the two tasks that
// drain the connection's streams, its teardown, and the rules that decide for
// each connection failure and each close code whether the connection
// retries, fetches a fresh access token first, or stops for good. Main thread.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CloudflareAgents/AgentConnection.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::core {

class AgentSubscription {
public:
    using MakeSocket = std::function<std::shared_ptr<websocket::WebSocket>(const std::string& url)>;

    AgentSubscription(std::string apiBase, MakeSocket makeSocket);

    // Run by `stop()` once the connection was taken away.
    std::function<void()> onTeardown = [] {};

    // Cancels both tasks, takes the connection, runs `onTeardown` and stops the old connection
    // in the background (not waited for). Also on an idle subscription.
    void stop();

    const std::optional<std::string>& key() const noexcept { return key_; }
    const std::shared_ptr<cloudflareagents::AgentConnection>& connection() const noexcept { return connection_; }

    // What a failed connection attempt leads to, logged under "agent-ws".
    static cloudflareagents::AgentReconnectAction errorAction(std::exception_ptr failure);
    // What a close by the server leads to.
    static cloudflareagents::AgentReconnectAction closeAction(std::optional<std::int64_t> closeCode);

private:
    friend class AgentService;

    std::string apiBase_;
    MakeSocket makeSocket_;
    std::optional<concurrencykit::TaskHandle<void>> runTask_;
    std::shared_ptr<cloudflareagents::AgentConnection> connection_;
    // The connection's decoded states; the connection holds it only weakly.
    std::shared_ptr<void> states_;
    std::optional<std::string> key_;
    std::optional<concurrencykit::TaskHandle<void>> openedTask_;
};

}  // namespace lumora::core
