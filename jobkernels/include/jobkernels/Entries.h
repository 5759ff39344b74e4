// The bundle's own entries, in bundle order: each is exported under its 32 hex digits,
// beside "burst.initialize.externals.<hex>" and "burst.initialize.statics.<hex>".
#pragma once

#include <string_view>

namespace jobkernels {

// Lets a caller go from a job's name to the export to look up and the function type to cast it to.
// The forms correspond to AnimationEntryFn, PlainEntryFn and ParallelEntryFn: the first gets an
// animation stream, the last gets work-stealing ranges and a job index, and the plain one has just
// its record to work with. A wrong form here passes wrong arguments without a compile error.
enum class EntryForm { Animation, Plain, Parallel };

struct EntryInfo {
    std::string_view hash;
    std::string_view job;
    EntryForm form;
};

// Job names must stay unique, since the lookup stops at the first match.
inline constexpr EntryInfo kEntries[] = {
    {"fdc2a5642874e101b500bdd3d04af41e", "PoseTrackPlaybackJob", EntryForm::Animation},
    {"d88da09242a5d10253d48e27a3a09bb2", "PoseCaptureJob", EntryForm::Animation},
    {"fe1c279aba578a09b9d7771650cb7a95", "TransformHandleDriverJob", EntryForm::Animation},
    {"6907fb4dd4c2800bba047023c350a631", "InertializeAnimatorJob", EntryForm::Animation},
    {"cc96d3e714e55b28e238ced4088bc92d", "CalculateTransitionOffsetsJob", EntryForm::Plain},
    {"bc13f5f37152ea350bdec131b4b1d976", "PoseApplyJob", EntryForm::Animation},
    {"ee59dd7bb1d20e3d492fa834f1ce992c", "FootIKAnimationJob", EntryForm::Animation},
    {"506cc325c742fa540f8000717a468b0e", "BlendShapesAnimationJob", EntryForm::Animation},
    {"5dd54080dd60a16ce7cc424cbed18a5e", "CharacterAnimationJob", EntryForm::Animation},
    {"0a4351be7177c870430d5f22c4157408", "GazeBlendShapesAnimationJob", EntryForm::Animation},
    {"2a2e9dd2323c387214f2ee979527795f", "GazeToCameraAnimationJob", EntryForm::Animation},
    {"a5b195607e1f947a671e2bf0843c1a29", "PoseBlendJob", EntryForm::Animation},
    {"b4062dc5283b607b6d6fa1fb218580e5", "VirtualBoneDriverJob", EntryForm::Animation},
    {"192b4a44411773805a00cbfd9f723b8e", "LocalPositionWriteJob", EntryForm::Animation},
    {"a9c52177a12a3084b4de607d6abf63e3", "PoseRecordingJob", EntryForm::Animation},
    {"6e6ebf720dc2bd86fefec87d30505229", "FootIKPreSolveJob", EntryForm::Parallel},
    {"a4fe6526f9342a890bcbae4b39863f73", "BestFrameSearchJob", EntryForm::Plain},
    {"fd085e0d75e4388e5e0e33f8e2c683d6", "WorldOffsetJob", EntryForm::Animation},
    {"7823fca55cca10971d340aa09d009ae2", "BlendShapeWriteJob", EntryForm::Animation},
    {"e5ba04bcf9fa07a18cc67f8e4cf3c27e", "StreamedFramesJob", EntryForm::Animation},
    {"349b45cefbeb41b23c1c32244e427117", "ApplyRBFJob", EntryForm::Plain},
    {"593200d57dde04b54ec414f47b54205e", "LookAtChainJob", EntryForm::Animation},
    {"972dc25bb3b1fce96beeef9789757462", "PoseOffsetJob", EntryForm::Animation},
    {"cd266392b69149f2097099049e195271", "CalculateTransitionJob", EntryForm::Plain},
};

// Compares whole names by content and case: "FootIKPreSolveJob" yields the row with the Parallel
// form, "FootIKPreSolve" yields null. The pointer refers into the constexpr table, so it stays
// valid for the whole run and is not to be freed.
inline constexpr const EntryInfo* findEntry(std::string_view job) {
    for (const auto& entry : kEntries)
        if (entry.job == job) return &entry;
    // An unknown name is an ordinary result, so callers must test for null before reading the row.
    return nullptr;
}

} // namespace jobkernels
