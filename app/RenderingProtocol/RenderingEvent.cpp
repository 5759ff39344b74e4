/*
 * Translates renderer events, and the speech and character states inside them, to and from JSON.
 * Names come from tables indexed by variant position or enumerator value, and the decoders use the
 * same tables as their lists of accepted names. An event is decoded from the outside in: its own
 * case is found first, then the payload type's from_json finds any case nested within. Engine
 * state is the exception, travelling as a bare string.
 */
#include "RenderingProtocol/RenderingEvent.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/EnumCoding.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::renderingprotocol {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::decodeField;

namespace {

// In the order of the cases.
constexpr std::initializer_list<std::string_view> eventNames = {
    "sceneDownloadProgress", "sceneVisualState",           "speech",         "hello",       "unityState",
    "characterState",        "activityDetectionRequested", "characterLayer", "clickThrough"};
// Guards the number of names, not their order: each name must stand at the position of its
// alternative in the variant.
static_assert(eventNames.size() == std::variant_size_v<RenderingEvent::Value>);

// Indexed by the position of the case in SpeechEvent, so the order here has to follow that
// variant.
constexpr std::initializer_list<std::string_view> speechNames = {
    "audio", "audioInterrupted", "animationCompleted", "engineAudioCompleted", "speechCompleted", "speechInterrupted"};
static_assert(speechNames.size() == std::variant_size_v<SpeechEvent::Value>);

// Indexed by the numeric value of CharacterState::Kind, so the order here has to follow its
// enumerators.
constexpr std::initializer_list<std::string_view> characterStateNames = {"loading", "ready", "unloaded", "failed"};

}  // namespace

// The decoder for UnityState accepts exactly these two words, so a change here needs the same
// change there.
const char* toString(UnityState state) noexcept {
    return state == UnityState::ready ? "ready" : "starting";
}

// Only a failure shows its message: "failed(no space)", but plain "ready".
std::string CharacterState::description() const {
    std::string text(characterStateNames.begin()[static_cast<int>(kind)]);
    if (kind == Kind::failed) text += "(" + message + ")";
    return text;
}

// The view refers to a string literal and so outlives the event.
std::string_view caseName(const RenderingEvent& event) noexcept {
    return eventNames.begin()[event.value.index()];
}

void to_json(ordered_json& out, const SceneDownloadProgress& value) {
    // The double braces make an object with one member; the optional progress is then added to it
    // by the helper.
    out = {{"characterID", value.characterID}};
    platform::encodeOptionalField(out, "progress", value.progress);
}

void from_json(const json& json, SceneDownloadProgress& value) {
    value.characterID = decodeField<std::string>(json, "characterID");
    value.progress = platform::decodeOptionalField<float>(json, "progress");
}

void to_json(ordered_json& out, const SpeechEvent& value) {
    using namespace speechevent;
    const std::string_view name = speechNames.begin()[value.value.index()];
    std::visit(
        [&out, name](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Audio mixes an unlabelled value with a labelled one, giving {"audio": {"_0": …,
            // "isFirst": true}}. The bytes go through encodeBytes() and must be read back with
            // decodeBytes(). The two cases that end an utterance carry its id, and the rest have
            // an empty payload.
            if constexpr (std::is_same_v<T, Audio>) out = enumcoding::wrap(name, {{"_0", encodeBytes(c.audio)}, {"isFirst", c.isFirst}});
            else if constexpr (std::is_same_v<T, SpeechCompleted> || std::is_same_v<T, SpeechInterrupted>)
                out = enumcoding::wrap(name, {{"id", c.id}});
            else out = enumcoding::wrap(name);
        },
        value.value);
}

void from_json(const json& json, SpeechEvent& value) {
    using namespace speechevent;
    const auto [name, payload] = enumcoding::singleCase(json, speechNames);
    const auto& p = *payload;
    // `value` is assigned only after the lambda returns, so a failed read leaves the old event in
    // place.
    value = enumcoding::readCase(name, [&]() -> SpeechEvent {
        if (name == "audio") return Audio{decodeBytes(p, "_0"), decodeField<bool>(p, "isFirst")};
        // This case and the next two have no fields, so members inside their payload are ignored.
        if (name == "audioInterrupted") return AudioInterrupted{};
        if (name == "animationCompleted") return AnimationCompleted{};
        if (name == "engineAudioCompleted") return EngineAudioCompleted{};
        if (name == "speechCompleted") return SpeechCompleted{decodeField<std::string>(p, "id")};
        // singleCase() lets through only names from the table, which leaves "speechInterrupted"
        // here. A new name would need its own branch above this line.
        return SpeechInterrupted{decodeField<std::string>(p, "id")};
    });
}

// Written as a bare string with no case object around it, so the full event reads {"unityState":
// {"_0": "ready"}}.
void to_json(ordered_json& out, const UnityState& value) {
    out = toString(value);
}

void from_json(const json& json, UnityState& value) {
    const std::string text = platform::decodeValue<std::string>(json);
    if (text == "ready") value = UnityState::ready;
    else if (text == "starting") value = UnityState::starting;
    else {
        // An unknown word is refused, not read as starting, and `value` stays as it was. The path
        // is empty because this level doesn't know where it sits; readCase() reports the failure
        // under the event's case.
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "",
                                      "Cannot initialize UnityState from invalid String value " + text);
    }
}

// The message is written for failed only; text left in `message` under another kind is not sent.
void to_json(ordered_json& out, const CharacterState& value) {
    const std::string_view name = characterStateNames.begin()[static_cast<int>(value.kind)];
    if (value.kind == CharacterState::Kind::failed) out = enumcoding::wrap(name, {{"message", value.message}});
    else out = enumcoding::wrap(name);
}

void from_json(const json& json, CharacterState& value) {
    const auto [name, payload] = enumcoding::singleCase(json, characterStateNames);
    const auto& p = *payload;
    value = enumcoding::readCase(name, [&]() -> CharacterState {
        if (name == "loading") return CharacterState::loading();
        if (name == "ready") return CharacterState::ready();
        if (name == "unloaded") return CharacterState::unloaded();
        // The one state with a payload: a failed state has to bring its message, while the three
        // above ignore what their object holds.
        return CharacterState::failed(decodeField<std::string>(p, "message"));
    });
}

// The state is encoded by its own function, giving for example {"id": "a", "state": {"ready":
// {}}}.
void to_json(ordered_json& out, const CharacterStateChange& value) {
    out = {{"id", value.id}, {"state", value.state}};
}

void from_json(const json& json, CharacterStateChange& value) {
    // The id is stored before the state is read, so a bad state leaves `value` with the new id and
    // the old state.
    value.id = decodeField<std::string>(json, "id");
    value.state = decodeField<CharacterState>(json, "state");
}

void to_json(ordered_json& out, const RenderingEvent& value) {
    namespace re = renderingevent;
    using enumcoding::wrapUnlabelled;
    const std::string_view name = caseName(value);
    std::visit(
        [&out, name](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Hello and CharacterLayer label their single value, as in {"hello":
            // {"protocolVersion": 21}}; the others put it under "_0". The last branch stands for
            // ClickThrough. The decoder below has to look for the same labels.
            if constexpr (std::is_same_v<T, re::SceneDownloadProgress>) out = wrapUnlabelled(name, c.progress);
            else if constexpr (std::is_same_v<T, re::SceneVisualState>) out = wrapUnlabelled(name, c.json);
            else if constexpr (std::is_same_v<T, re::Speech>) out = wrapUnlabelled(name, c.event);
            else if constexpr (std::is_same_v<T, re::Hello>) out = enumcoding::wrap(name, {{"protocolVersion", c.protocolVersion}});
            else if constexpr (std::is_same_v<T, re::UnityState>) out = wrapUnlabelled(name, c.state);
            else if constexpr (std::is_same_v<T, re::CharacterState>) out = wrapUnlabelled(name, c.change);
            else if constexpr (std::is_same_v<T, re::ActivityDetectionRequested>) out = wrapUnlabelled(name, c.requested);
            else if constexpr (std::is_same_v<T, re::CharacterLayer>) out = enumcoding::wrap(name, {{"contextId", c.contextId}});
            else out = wrapUnlabelled(name, c.enabled);
        },
        value.value);
}

void from_json(const json& json, RenderingEvent& value) {
    namespace re = renderingevent;
    // A speech event passes through singleCase() twice, here for "speech" and again in
    // SpeechEvent's decoder for the case inside "_0".
    const auto [name, payload] = enumcoding::singleCase(json, eventNames);
    const auto& p = *payload;
    value = enumcoding::readCase(name, [&]() -> RenderingEvent {
        if (name == "sceneDownloadProgress")
            return re::SceneDownloadProgress{decodeField<renderingprotocol::SceneDownloadProgress>(p, "_0")};
        // The scene state arrives as a JSON string and is kept as text; its content is not parsed
        // here.
        if (name == "sceneVisualState") return re::SceneVisualState{decodeField<std::string>(p, "_0")};
        if (name == "speech") return re::Speech{decodeField<SpeechEvent>(p, "_0")};
        // The version is only read here. Comparing it with the accepted one is left to whoever
        // handles the event, so a hello with another version still decodes.
        if (name == "hello") return re::Hello{decodeField<std::int64_t>(p, "protocolVersion")};
        if (name == "unityState") return re::UnityState{decodeField<renderingprotocol::UnityState>(p, "_0")};
        if (name == "characterState") return re::CharacterState{decodeField<CharacterStateChange>(p, "_0")};
        if (name == "activityDetectionRequested") return re::ActivityDetectionRequested{decodeField<bool>(p, "_0")};
        if (name == "characterLayer") return re::CharacterLayer{decodeField<std::uint32_t>(p, "contextId")};
        // Reached for "clickThrough" alone, the last name in the table. A name added there without
        // a branch above would end up here and be read as a flag.
        return re::ClickThrough{decodeField<bool>(p, "_0")};
    });
}

}  // namespace lumora::renderingprotocol
