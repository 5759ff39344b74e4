#pragma once

// The state the character-controller agent pushes: which of the character's
// agent-driven effects are on.

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::core {

struct CharacterControllerState {
    struct Channel {
        bool enabled = false;
        bool operator==(const Channel&) const = default;
    };

    std::optional<Channel> phone;
    std::optional<Channel> typing;

    bool operator==(const CharacterControllerState&) const = default;

    // The effect names the agent owns ("phone", "stop_phone", "typing", "stop_typing"): only the
    // effect driver starts and stops them.
    static const std::set<std::string>& effectNames();
};

// A channel needs "enabled"; a missing or null channel is none; other keys are ignored.
void from_json(const nlohmann::json& json, CharacterControllerState::Channel& channel);
void to_json(nlohmann::json& json, const CharacterControllerState::Channel& channel);
void from_json(const nlohmann::json& json, CharacterControllerState& state);

}  // namespace lumora::core
