#pragma once

// Which of the backend's two agents an agent token opens a channel to.

#include <string>
#include <utility>
#include <variant>

namespace lumora::lumoraapi {

struct AgentTarget {
    // The character-controller agent of one character.
    struct Character {
        std::string id;
        bool operator==(const Character&) const = default;
    };
    // The account agent.
    struct Account {
        bool operator==(const Account&) const = default;
    };

    std::variant<Character, Account> value;

    static AgentTarget character(std::string id) { return {Character{std::move(id)}}; }
    static AgentTarget account() { return {Account{}}; }

    // "character-controller" or "account-agent".
    std::string agentName() const;

    bool operator==(const AgentTarget&) const = default;
};

}  // namespace lumora::lumoraapi
