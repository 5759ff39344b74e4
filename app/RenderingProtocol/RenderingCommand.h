/*
 * Defines the command variant and the plain structs it carries. Each case is a type of its own,
 * even when it wraps a single string or flag, so the variant can tell cases apart and the JSON
 * functions can choose by type. Callers make a command implicitly from a case and look inside with
 * is() and as(). Every type compares by value, and the position of an alternative in the variant
 * is what selects its name on the wire.
 */
#pragma once

// What the application asks of the renderer: one JSON object a frame, with
// one member named after the case. Plain values, copied between the main
// thread and the channel's queue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "RenderingProtocol/CaseOf.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::renderingprotocol {

namespace charactersetting {
// Camera and Background both hold just an index; separate types keep one from being taken for the
// other.
struct Camera {
    std::int32_t index = 0;
    bool operator==(const Camera&) const = default;
};
struct BackgroundAlpha {
    float alpha = 0;
    bool operator==(const BackgroundAlpha&) const = default;
};
// The absence of a background is sent as 0.
struct Background {
    std::int32_t index = 0;
    bool operator==(const Background&) const = default;
};
struct Personality {
    std::int32_t value = 0;
    bool operator==(const Personality&) const = default;
};
}  // namespace charactersetting

struct CharacterSetting {
    using Value = std::variant<charactersetting::Camera, charactersetting::BackgroundAlpha,
                               charactersetting::Background, charactersetting::Personality>;
    // A default-made setting holds the first alternative, Camera with index 0, and not an empty
    // state.
    Value value;

    CharacterSetting() = default;
    // The constraint admits only the variant's own alternatives. Without it this forwarding
    // constructor would also be picked for copying a non-const CharacterSetting, and the copy
    // would fail to compile.
    template <CaseOf<Value> Case>
    CharacterSetting(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const CharacterSetting&) const = default;
};

// The renderer's motion-generation settings (style mixes travel only inside a
// launch configuration).
struct GenerationSettings {
    std::int32_t bodySteps = 0;
    std::int32_t faceSteps = 0;
    std::int32_t bodyStyle = 0;
    std::int32_t faceStyle = 0;
    bool operator==(const GenerationSettings&) const = default;
};

// What the user is doing at the computer.
struct ActivityContext {
    std::int32_t musicPid = 0;
    std::int32_t browserPid = 0;
    bool fgBrowser = false;
    bool fgYouTube = false;
    bool fgNews = false;
    bool operator==(const ActivityContext&) const = default;
};

// A window frame in screen points, origin at its lower-left corner.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The pointer in device pixels of the character view, with running counts of
// presses and releases that wrap at 2^32.
struct PointerState {
    float x = 0;
    float y = 0;
    // Unsigned on purpose: going past the largest value is well defined and continues at 0.
    std::uint32_t presses = 0;
    std::uint32_t releases = 0;
    // Tests for a difference, not for more presses than releases, so it holds across the wrap: 0
    // presses against 4294967295 releases still means pressed. Equal counts mean released, however
    // many clicks there were.
    bool isPressed() const noexcept { return presses != releases; }
    bool operator==(const PointerState&) const = default;
};

namespace renderingcommand {
// Shares its name with the payload type, so the member needs the outer namespace; unqualified, the
// name would mean this struct itself. GenerationSettings and ActivityContext below do the same.
struct CharacterSetting {
    renderingprotocol::CharacterSetting setting;
    bool operator==(const CharacterSetting&) const = default;
};
struct PlayEffect {
    std::string name;
    bool operator==(const PlayEffect&) const = default;
};
struct SetFrameTimeCounterVisible {
    bool visible = false;
    bool operator==(const SetFrameTimeCounterVisible&) const = default;
};
// Holds a string just as PlayEffect does, so only the type says whether it is a path or an effect
// name.
struct SetAssetBundlesPath {
    std::string path;
    bool operator==(const SetAssetBundlesPath&) const = default;
};
struct Speech {
    SpeechCommand command;
    bool operator==(const Speech&) const = default;
};
struct GenerationSettings {
    renderingprotocol::GenerationSettings settings;
    bool operator==(const GenerationSettings&) const = default;
};
struct LoadCharacter {
    std::string id;
    // The JSON functions of a command treat this as an ordinary string and don't parse it, so
    // malformed text inside it isn't noticed when the command is decoded.
    std::optional<std::string> launchConfig;  // JSON text, carried as a string
    bool operator==(const LoadCharacter&) const = default;
};
// Names no character, unlike LoadCharacter. With no members, any two of these compare equal.
struct UnloadCharacter {
    bool operator==(const UnloadCharacter&) const = default;
};
struct ActivityContext {
    renderingprotocol::ActivityContext context;
    bool operator==(const ActivityContext&) const = default;
};
struct SetActivityAnimationsEnabled {
    bool enabled = false;
    bool operator==(const SetActivityAnimationsEnabled&) const = default;
};
struct SetCharacterWindowFrame {
    ScreenRect frame;
    bool operator==(const SetCharacterWindowFrame&) const = default;
};
struct Pointer {
    PointerState state;
    bool operator==(const Pointer&) const = default;
};
struct Wardrobe {
    WardrobeChange change;
    bool operator==(const Wardrobe&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
}  // namespace renderingcommand

// The order of the alternatives is part of the contract with the name table in the source file,
// which is indexed by position. Moving one here without moving its name would change what is sent.
struct RenderingCommand {
    using Value = std::variant<renderingcommand::CharacterSetting, renderingcommand::PlayEffect,
                               renderingcommand::SetFrameTimeCounterVisible, renderingcommand::SetAssetBundlesPath,
                               renderingcommand::Speech, renderingcommand::GenerationSettings,
                               renderingcommand::LoadCharacter, renderingcommand::UnloadCharacter,
                               renderingcommand::ActivityContext, renderingcommand::SetActivityAnimationsEnabled,
                               renderingcommand::SetCharacterWindowFrame, renderingcommand::Pointer,
                               renderingcommand::Wardrobe, renderingcommand::Quit>;
    Value value;

    // Gives a CharacterSetting for camera 0. nlohmann/json needs a default constructor to make the
    // value that from_json then fills.
    RenderingCommand() = default;
    // Takes a case, not its bare payload: a PointerState has to be wrapped in
    // renderingcommand::Pointer first.
    template <CaseOf<Value> Case>
    RenderingCommand(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const RenderingCommand&) const = default;

    // Asking for a type that isn't an alternative is a compile error, not false.
    template <class Case>
    bool is() const noexcept {
        return std::holds_alternative<Case>(value);
    }
    // Null when another case is held. The pointer leads into this command, so it must not be used
    // after the command is reassigned or destroyed.
    template <class Case>
    const Case* as() const noexcept {
        return std::get_if<Case>(&value);
    }
};

// The case name ("pointer", "quit" …), for logs.
std::string_view caseName(const RenderingCommand& command) noexcept;

// nlohmann/json finds these functions through the namespace of their argument, so they have to
// stay in the same namespace as the types. Writing uses ordered_json to keep the member order;
// reading takes plain json, where order has no meaning.
void to_json(nlohmann::ordered_json& json, const CharacterSetting& value);
void from_json(const nlohmann::json& json, CharacterSetting& value);
void to_json(nlohmann::ordered_json& json, const GenerationSettings& value);
void from_json(const nlohmann::json& json, GenerationSettings& value);
void to_json(nlohmann::ordered_json& json, const ActivityContext& value);
void from_json(const nlohmann::json& json, ActivityContext& value);
void to_json(nlohmann::ordered_json& json, const ScreenRect& value);
void from_json(const nlohmann::json& json, ScreenRect& value);
void to_json(nlohmann::ordered_json& json, const PointerState& value);
void from_json(const nlohmann::json& json, PointerState& value);
void to_json(nlohmann::ordered_json& json, const RenderingCommand& value);
void from_json(const nlohmann::json& json, RenderingCommand& value);

}  // namespace lumora::renderingprotocol
