/*
 * Decodes the agent's pushed JSON into the state and its channels, rejecting a value that is not
 * an object at either level, and holds the set of effect names.
 */
#include "Core/Agent/CharacterControllerState.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::core {

const std::set<std::string>& CharacterControllerState::effectNames() {
    static const std::set<std::string> names{"phone", "stop_phone", "typing", "stop_typing"};
    return names;
}

void from_json(const nlohmann::json& json, CharacterControllerState::Channel& channel) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
    channel.enabled = platform::decodeField<bool>(json, "enabled");
}

void to_json(nlohmann::json& json, const CharacterControllerState::Channel& channel) {
    json = nlohmann::json{{"enabled", channel.enabled}};
}

void from_json(const nlohmann::json& json, CharacterControllerState& state) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
    // Both fields are assigned, so a reused state keeps nothing old: {"phone":{"enabled":true}}
    // switches the phone on and leaves `typing` empty.
    state.phone = platform::decodeOptionalField<CharacterControllerState::Channel>(json, "phone");
    state.typing = platform::decodeOptionalField<CharacterControllerState::Channel>(json, "typing");
}

}  // namespace lumora::core
