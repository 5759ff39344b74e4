/*
 * Folds renderer events into a single state and turns that state back into events. A recorded
 * character change decides whether later progress is kept, so the order of events matters in both
 * directions. Events with no field here, such as speech or hello, leave the state as it was.
 */
#include "RenderingProtocol/RendererState.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingprotocol {

namespace {

// With nothing recorded, no unload is late. Once "b" is recorded, an unload of "a" is late and one
// of "b" is not; the other states are never late, whatever their id.
bool isLateUnload(const std::optional<CharacterStateChange>& recorded, const CharacterStateChange& change) {
    return change.state.kind == CharacterState::Kind::unloaded && recorded && recorded->id != change.id;
}

bool isShown(const CharacterState& state) {
    return state.kind == CharacterState::Kind::loading || state.kind == CharacterState::Kind::ready;
}

}  // namespace

void RendererState::record(const RenderingEvent& event) {
    namespace ev = renderingevent;
    if (const auto* character = event.as<ev::CharacterState>()) {
        if (isLateUnload(characterState, character->change)) return;
        characterState = character->change;
        // Loading, unloaded and failed all clear the progress, so a new load can't show the figure
        // of the one before; ready leaves the last figure in place.
        if (character->change.state.kind != renderingprotocol::CharacterState::Kind::ready) downloadProgress.reset();
    } else if (const auto* progress = event.as<ev::SceneDownloadProgress>()) {
        // Progress is dropped when it arrives before its character is recorded, after that
        // character failed or was unloaded, or for another character.
        if (characterState && isShown(characterState->state) && progress->progress.characterID == characterState->id) {
            downloadProgress = progress->progress;
        }
    } else if (const auto* unity = event.as<ev::UnityState>()) {
        unityState = unity->state;
    } else if (const auto* activity = event.as<ev::ActivityDetectionRequested>()) {
        activityDetectionRequested = activity->requested;
    } else if (const auto* layer = event.as<ev::CharacterLayer>()) {
        characterLayerContextId = layer->contextId;
    }
}

bool RendererState::accepts(const RenderingEvent& event) const {
    const auto* character = event.as<renderingevent::CharacterState>();
    return !(character && isLateUnload(characterState, character->change));
}

bool RendererState::characterIsShown() const {
    return characterState && isShown(characterState->state);
}

std::vector<RenderingEvent> RendererState::replayEvents() const {
    namespace ev = renderingevent;
    std::vector<RenderingEvent> events;
    events.emplace_back(ev::UnityState{unityState});
    // The character has to come before its progress: record() on a fresh state would drop progress
    // for a character it doesn't know yet.
    if (characterState) events.emplace_back(ev::CharacterState{*characterState});
    if (downloadProgress) events.emplace_back(ev::SceneDownloadProgress{*downloadProgress});
    // A fresh state already holds false, so only true needs an event.
    if (activityDetectionRequested) events.emplace_back(ev::ActivityDetectionRequested{true});
    if (characterLayerContextId) events.emplace_back(ev::CharacterLayer{*characterLayerContextId});
    return events;
}

void to_json(nlohmann::ordered_json& json, const RendererState& value) {
    json = nlohmann::ordered_json::object();
    platform::encodeOptionalField(json, "downloadProgress", value.downloadProgress);
    json["unityState"] = value.unityState;
    platform::encodeOptionalField(json, "characterState", value.characterState);
    json["activityDetectionRequested"] = value.activityDetectionRequested;
    platform::encodeOptionalField(json, "characterLayerContextId", value.characterLayerContextId);
}

// Fields are assigned one at a time, so a throw part way leaves `value` with a mix of new and old
// fields.
void from_json(const nlohmann::json& json, RendererState& value) {
    value.downloadProgress = platform::decodeOptionalField<SceneDownloadProgress>(json, "downloadProgress");
    value.unityState = platform::decodeField<UnityState>(json, "unityState");
    value.characterState = platform::decodeOptionalField<CharacterStateChange>(json, "characterState");
    value.activityDetectionRequested = platform::decodeField<bool>(json, "activityDetectionRequested");
    value.characterLayerContextId = platform::decodeOptionalField<std::uint32_t>(json, "characterLayerContextId");
}

}  // namespace lumora::renderingprotocol
