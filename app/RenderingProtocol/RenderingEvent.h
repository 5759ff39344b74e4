/*
 * Models a report as nested tagged unions of plain values. A RenderingEvent holds one case from
 * the renderingevent namespace, and several of those cases wrap a type with its own JSON coding,
 * such as SpeechEvent, which is again a variant. A sender converts a case to an event implicitly
 * and encodes it with to_json; on the other side from_json fills an existing event, and as() then
 * tests which case it holds.
 */
#pragma once

// What the renderer reports over the channel: one JSON object a frame, with
// one member named after the case. The host's reader follows the protocol's
// reading rules strictly: any fault fails the whole message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingProtocol/CaseOf.h"

namespace lumora::renderingprotocol {

struct SceneDownloadProgress {
    std::string characterID;
    // Empty is distinct from 0, so a report can name a character without giving a figure.
    std::optional<float> progress;
    bool operator==(const SceneDownloadProgress&) const = default;
};

namespace speechevent {
// Speech audio from the renderer (raw little-endian 32-bit floats).
struct Audio {
    std::vector<std::uint8_t> audio;
    bool isFirst = false;
    bool operator==(const Audio&) const = default;
};
struct AudioInterrupted {
    bool operator==(const AudioInterrupted&) const = default;
};
struct AnimationCompleted {
    bool operator==(const AnimationCompleted&) const = default;
};
struct EngineAudioCompleted {
    bool operator==(const EngineAudioCompleted&) const = default;
};
struct SpeechCompleted {
    std::string id;
    bool operator==(const SpeechCompleted&) const = default;
};
struct SpeechInterrupted {
    std::string id;
    bool operator==(const SpeechInterrupted&) const = default;
};
}  // namespace speechevent

struct SpeechEvent {
    using Value = std::variant<speechevent::Audio, speechevent::AudioInterrupted, speechevent::AnimationCompleted,
                               speechevent::EngineAudioCompleted, speechevent::SpeechCompleted,
                               speechevent::SpeechInterrupted>;
    Value value;

    // Starts as the first alternative, an Audio with no bytes, so reordering Value changes the
    // default.
    SpeechEvent() = default;
    // Implicit, so a bare case can be passed or returned where a SpeechEvent is wanted. The
    // constraint matters: an open forwarding constructor would win over the copy constructor for a
    // non-const SpeechEvent.
    template <CaseOf<Value> Case>
    SpeechEvent(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const SpeechEvent&) const = default;
};

// Coded as the bare string "starting" or "ready".
enum class UnityState { starting, ready };

const char* toString(UnityState state) noexcept;

// Equality compares the message as well as the kind, so a message left on a kind other than failed
// would make two otherwise equal states differ. The factories prevent that by leaving it empty for
// the other three kinds.
struct CharacterState {
    enum class Kind { loading, ready, unloaded, failed };
    Kind kind = Kind::loading;
    std::string message;  // only for `failed`

    static CharacterState loading() { return {Kind::loading, {}}; }
    static CharacterState ready() { return {Kind::ready, {}}; }
    static CharacterState unloaded() { return {Kind::unloaded, {}}; }
    static CharacterState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    bool operator==(const CharacterState&) const = default;

    // The case name; `failed` with its message.
    std::string description() const;
};

struct CharacterStateChange {
    std::string id;
    CharacterState state;
    bool operator==(const CharacterStateChange&) const = default;
};

namespace renderingevent {
struct SceneDownloadProgress {
    // The qualified name is required: inside this struct the bare name means the wrapper itself.
    renderingprotocol::SceneDownloadProgress progress;
    bool operator==(const SceneDownloadProgress&) const = default;
};
// The JSON text of the scene's visual state, decoded only by the engine.
struct SceneVisualState {
    std::string json;
    bool operator==(const SceneVisualState&) const = default;
};
struct Speech {
    SpeechEvent event;
    bool operator==(const Speech&) const = default;
};
struct Hello {
    std::int64_t protocolVersion = 0;
    bool operator==(const Hello&) const = default;
};
struct UnityState {
    renderingprotocol::UnityState state = renderingprotocol::UnityState::starting;
    bool operator==(const UnityState&) const = default;
};
struct CharacterState {
    CharacterStateChange change;
    bool operator==(const CharacterState&) const = default;
};
struct ActivityDetectionRequested {
    bool requested = false;
    bool operator==(const ActivityDetectionRequested&) const = default;
};
// The identifier under which the renderer's layer can be hosted (an X11 window id here).
struct CharacterLayer {
    // RendererState keeps and replays a 0 like another id, so 0 doesn't stand for "no layer"
    // there.
    std::uint32_t contextId = 0;
    bool operator==(const CharacterLayer&) const = default;
};
struct ClickThrough {
    bool enabled = false;
    bool operator==(const ClickThrough&) const = default;
};
}  // namespace renderingevent

struct RenderingEvent {
    using Value = std::variant<renderingevent::SceneDownloadProgress, renderingevent::SceneVisualState,
                               renderingevent::Speech, renderingevent::Hello, renderingevent::UnityState,
                               renderingevent::CharacterState, renderingevent::ActivityDetectionRequested,
                               renderingevent::CharacterLayer, renderingevent::ClickThrough>;
    Value value;

    // Holds a SceneDownloadProgress with an empty characterID and no progress until a case is
    // assigned.
    RenderingEvent() = default;
    template <CaseOf<Value> Case>
    RenderingEvent(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const RenderingEvent&) const = default;

    // Returns a pointer into this event, or null when another case is held: asking an event that
    // holds Hello for Speech gives null. The pointer is good only until value changes case or the
    // event is destroyed.
    template <class Case>
    const Case* as() const noexcept {
        return std::get_if<Case>(&value);
    }
};

std::string_view caseName(const RenderingEvent& event) noexcept;

// These overloads sit in the namespace of their types because nlohmann's library finds them by
// argument-dependent lookup. Writing goes to ordered_json, which keeps insertion order, so members
// reach the wire in the order they are added; plain json, used for reading, doesn't keep the order
// of the text.
void to_json(nlohmann::ordered_json& json, const SceneDownloadProgress& value);
void from_json(const nlohmann::json& json, SceneDownloadProgress& value);
void to_json(nlohmann::ordered_json& json, const SpeechEvent& value);
void from_json(const nlohmann::json& json, SpeechEvent& value);
void to_json(nlohmann::ordered_json& json, const UnityState& value);
void from_json(const nlohmann::json& json, UnityState& value);
void to_json(nlohmann::ordered_json& json, const CharacterState& value);
void from_json(const nlohmann::json& json, CharacterState& value);
void to_json(nlohmann::ordered_json& json, const CharacterStateChange& value);
void from_json(const nlohmann::json& json, CharacterStateChange& value);
void to_json(nlohmann::ordered_json& json, const RenderingEvent& value);
void from_json(const nlohmann::json& json, RenderingEvent& value);

}  // namespace lumora::renderingprotocol
