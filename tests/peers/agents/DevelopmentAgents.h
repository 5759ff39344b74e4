#pragma once

// The agents the local backend serves in development runs, so that the app's
// agent channels stay up as they do against the real service: the account
// agent and the character-controller agent, of every instance. Each greets a
// connection with its identity; the character controller then pushes a state
// with both its channels off and answers the visual-state report.

#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::peers {

class DevelopmentAgents {
public:
    // Served on `backend`'s port until this is destroyed; `backend` outlives it.
    explicit DevelopmentAgents(BackendPeer& backend);
    ~DevelopmentAgents();
    DevelopmentAgents(const DevelopmentAgents&) = delete;
    DevelopmentAgents& operator=(const DevelopmentAgents&) = delete;

    // What each agent received (its calls and keys).
    const AgentChannelPeer& account() const noexcept { return account_; }
    const AgentChannelPeer& characterController() const noexcept { return characterController_; }

private:
    BackendPeer& backend_;
    AgentChannelPeer account_;
    AgentChannelPeer characterController_;
};

}  // namespace lumora::peers
