#pragma once

// What a rendering engine reports to the features, whatever renderer it
// drives. Distinct from the renderer's wire events: code that sees both names
// this one with its namespace. Consumers must accept every case, also those no
// engine of this system reports.

#include <string>
#include <variant>
#include <vector>

#include "RenderingContracts/RenderingValues.h"
#include "RenderingContracts/SceneVisualState.h"

namespace lumora::renderingcontracts {

namespace renderingevent {

struct CharacterLoaded {
    std::string characterId;
    bool operator==(const CharacterLoaded&) const = default;
};
struct CharacterLoadingFailed {
    std::string characterId;
    std::string errorMessage;
    bool operator==(const CharacterLoadingFailed&) const = default;
};
struct CharacterUnloaded {
    std::string characterId;
    bool operator==(const CharacterUnloaded&) const = default;
};
struct ReviewProgressUpdated {
    float progress = 0;
    bool operator==(const ReviewProgressUpdated&) const = default;
};
struct AnimationIsComplete {
    std::string speechID;
    bool operator==(const AnimationIsComplete&) const = default;
};
struct EngineAudioIsComplete {
    std::string speechID;
    bool operator==(const EngineAudioIsComplete&) const = default;
};
struct CharacterSpeechIsCompleted {
    std::string speechID;
    bool operator==(const CharacterSpeechIsCompleted&) const = default;
};
struct CharacterSpeechInterrupted {
    std::string speechID;
    bool operator==(const CharacterSpeechInterrupted&) const = default;
};
// A batch of engine audio (mono, 24,000 samples per second).
struct InferenceAudioReady {
    std::vector<float> audio;
    bool isFirstBatch = false;
    bool operator==(const InferenceAudioReady&) const = default;
};
struct OutfitChanged {
    std::string outfitID;
    OutfitType outfitType = OutfitType::cloth;
    bool operator==(const OutfitChanged&) const = default;
};
struct OutfitLoadingFailed {
    std::string outfitID;
    OutfitType outfitType = OutfitType::cloth;
    bool operator==(const OutfitLoadingFailed&) const = default;
};
struct OutfitBackgroundChanged {
    std::string outfitID;
    bool operator==(const OutfitBackgroundChanged&) const = default;
};
struct OutfitBackgroundLoadingFailed {
    std::string outfitID;
    bool operator==(const OutfitBackgroundLoadingFailed&) const = default;
};
struct SceneVisualStateChanged {
    SceneVisualState state;
    bool operator==(const SceneVisualStateChanged&) const = default;
};
struct EngineLoaded {
    bool operator==(const EngineLoaded&) const = default;
};
struct EngineLoadFailed {
    bool operator==(const EngineLoadFailed&) const = default;
};
struct InferenceAudioInterrupted {
    bool operator==(const InferenceAudioInterrupted&) const = default;
};

}  // namespace renderingevent

// Consumers test for the cases they handle (std::get_if) and ignore the rest.
using RenderingEvent = std::variant<
    renderingevent::CharacterLoaded, renderingevent::CharacterLoadingFailed, renderingevent::CharacterUnloaded,
    renderingevent::ReviewProgressUpdated, renderingevent::AnimationIsComplete, renderingevent::EngineAudioIsComplete,
    renderingevent::CharacterSpeechIsCompleted, renderingevent::CharacterSpeechInterrupted,
    renderingevent::InferenceAudioReady, renderingevent::OutfitChanged, renderingevent::OutfitLoadingFailed,
    renderingevent::OutfitBackgroundChanged, renderingevent::OutfitBackgroundLoadingFailed,
    renderingevent::SceneVisualStateChanged, renderingevent::EngineLoaded, renderingevent::EngineLoadFailed,
    renderingevent::InferenceAudioInterrupted>;

// The case name and its short payload, for logs; never the audio samples.
std::string describe(const RenderingEvent& event);

}  // namespace lumora::renderingcontracts
