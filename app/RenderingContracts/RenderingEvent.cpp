/*
 * Renders any rendering event as one short line of text by visiting the variant and choosing a
 * branch from the type it holds. Events about a character, speech or outfit carry their
 * identifiers in parentheses, while those without a short payload give just their name.
 */
#include "RenderingContracts/RenderingEvent.h"

#include <type_traits>

namespace lumora::renderingcontracts {

std::string describe(const RenderingEvent& event) {
    using namespace renderingevent;
    // The visitor is instantiated once per alternative, and `if constexpr` discards the branches
    // for other types. That is why each branch may name members that only its own type has.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // The final `else` tests no type: it stands for InferenceAudioInterrupted, so an
            // alternative added to the variant without a branch here would still compile and be
            // logged under that name. Progress goes through std::to_string, which writes six
            // decimals, so 0.5 reads "reviewProgressUpdated(0.500000)". For audio just the sample
            // count is written, and the conditional suffix supplies the closing parenthesis in
            // both of its arms.
            if constexpr (std::is_same_v<T, CharacterLoaded>) return "characterLoaded(" + value.characterId + ")";
            else if constexpr (std::is_same_v<T, CharacterLoadingFailed>)
                return "characterLoadingFailed(" + value.characterId + ", " + value.errorMessage + ")";
            else if constexpr (std::is_same_v<T, CharacterUnloaded>) return "characterUnloaded(" + value.characterId + ")";
            else if constexpr (std::is_same_v<T, ReviewProgressUpdated>)
                return "reviewProgressUpdated(" + std::to_string(value.progress) + ")";
            else if constexpr (std::is_same_v<T, AnimationIsComplete>) return "animationIsComplete(" + value.speechID + ")";
            else if constexpr (std::is_same_v<T, EngineAudioIsComplete>) return "engineAudioIsComplete(" + value.speechID + ")";
            else if constexpr (std::is_same_v<T, CharacterSpeechIsCompleted>)
                return "characterSpeechIsCompleted(" + value.speechID + ")";
            else if constexpr (std::is_same_v<T, CharacterSpeechInterrupted>)
                return "characterSpeechInterrupted(" + value.speechID + ")";
            else if constexpr (std::is_same_v<T, InferenceAudioReady>)
                return "inferenceAudioReady(" + std::to_string(value.audio.size()) + " samples" +
                       (value.isFirstBatch ? ", first)" : ")");
            else if constexpr (std::is_same_v<T, OutfitChanged>)
                return "outfitChanged(" + value.outfitID + ", " + toString(value.outfitType) + ")";
            else if constexpr (std::is_same_v<T, OutfitLoadingFailed>)
                return "outfitLoadingFailed(" + value.outfitID + ", " + toString(value.outfitType) + ")";
            else if constexpr (std::is_same_v<T, OutfitBackgroundChanged>) return "outfitBackgroundChanged(" + value.outfitID + ")";
            else if constexpr (std::is_same_v<T, OutfitBackgroundLoadingFailed>)
                return "outfitBackgroundLoadingFailed(" + value.outfitID + ")";
            else if constexpr (std::is_same_v<T, SceneVisualStateChanged>) return "sceneVisualStateChanged";
            else if constexpr (std::is_same_v<T, EngineLoaded>) return "engineLoaded";
            else if constexpr (std::is_same_v<T, EngineLoadFailed>) return "engineLoadFailed";
            else return "inferenceAudioInterrupted";
        },
        event);
}

}  // namespace lumora::renderingcontracts
