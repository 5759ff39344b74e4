#pragma once

// The application's side of the character-controller agent: one connection
// to the agent of the selected character, (re)connected as the selection
// changes; it forwards pushed states and "opened" signals to its owner and
// sends the visual-state report. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Task.h"
#include "Core/Agent/AgentSubscription.h"
#include "Core/Agent/CharacterControllerState.h"
#include "Core/Agent/CharacterVisualStateReporter.h"

namespace lumora::core {

class AgentService : public std::enable_shared_from_this<AgentService> {
    struct Token {};

public:
    using StateHandler = std::function<void(const std::optional<CharacterControllerState>&)>;
    // The agent access token; its failure is passed through to the connection's error rule.
    using TokenProvider = std::function<concurrencykit::Task<std::string>()>;

    // Connects nothing. The socket factory is the composition root's (the agent channel has no
    // socket of its own); without one every connection ends at its first attempt. The token
    // travels over plain ws (an "http" base) only in a developer build.
    static std::shared_ptr<AgentService> make(std::string apiBase, StateHandler onCharacterState,
                                              std::function<void()> onCharacterOpened,
                                              AgentSubscription::MakeSocket makeSocket = {}, bool developerBuild = false);
    AgentService(Token, std::string apiBase, StateHandler onCharacterState, std::function<void()> onCharacterOpened,
                 AgentSubscription::MakeSocket makeSocket, bool developerBuild);

    // (Re)connects the agent for this user and character; the same pair again keeps the connection.
    void connectCharacter(const std::string& userId, const std::string& characterId, TokenProvider token);
    void disconnectCharacter() { character_.stop(); }
    // The remote call "reportCharacterVisualState"; throws AgentRPCError::notConnected without a
    // connection, else the call's own failure.
    concurrencykit::Task<void> reportCharacterVisualState(CharacterVisualState state);

    const AgentSubscription& character() const noexcept { return character_; }

    // "<length of user>:user:character", unambiguous whatever the ids hold, and the agent
    // instance: each part percent-encoded so that neither ":" nor "/" survives inside it.
    static std::string key(const std::string& userId, const std::string& characterId);
    static std::string instanceName(const std::string& userId, const std::string& characterId);

private:
    AgentSubscription character_;
    bool developerBuild_;
    std::function<void()> onCharacterOpened_;
    StateHandler onCharacterState_;
};

}  // namespace lumora::core
