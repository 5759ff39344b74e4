#pragma once

// The host's mirror of the renderer's latest reports. The supervisor folds
// every decoded event into it, and makes it fresh again when the renderer
// process ends. A late unload report of an earlier character is ignored.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingProtocol/RenderingEvent.h"

namespace lumora::renderingprotocol {

struct RendererState {
    std::optional<SceneDownloadProgress> downloadProgress;
    UnityState unityState = UnityState::starting;
    std::optional<CharacterStateChange> characterState;
    bool activityDetectionRequested = false;
    std::optional<std::uint32_t> characterLayerContextId;

    bool operator==(const RendererState&) const = default;

    void record(const RenderingEvent& event);
    // False exactly for the unload report of a character other than the recorded one.
    bool accepts(const RenderingEvent& event) const;
    // A character is recorded and it is loading or ready.
    bool characterIsShown() const;
    // The state as events: engine state, character, progress, the activity
    // request (only when set) and the layer.
    std::vector<RenderingEvent> replayEvents() const;
};

void to_json(nlohmann::ordered_json& json, const RendererState& value);
void from_json(const nlohmann::json& json, RendererState& value);

}  // namespace lumora::renderingprotocol
