#pragma once

// A diary hero motion timeline: a length and named layers. Each layer is kept
// whole as its JSON object; the diary views read its delay and tracks.
//
// The five emotions' timelines are compiled in (resources/Motion/diary-*.json)
// and each is decoded strictly once per process, on first request from any
// thread. A resource that is missing, does not decode or lacks a required
// layer is logged once at error level and that emotion has no motion; the
// loading test keeps such a build from passing.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::ui {

struct DiaryHeroMotionTimeline {
    double duration = 0;
    std::map<std::string, nlohmann::json> layers;

    // The emotion's compiled-in timeline, or null when it has none (a faulty build).
    static const DiaryHeroMotionTimeline* timeline(characterdiary::DiaryEmotion emotion);

    bool operator==(const DiaryHeroMotionTimeline&) const = default;
};

// Strict: "duration" a number, "layers" an object of objects; other keys ignored.
void from_json(const nlohmann::json& json, DiaryHeroMotionTimeline& timeline);

struct DiaryMotionPreset {
    characterdiary::DiaryEmotion emotion;
    std::string_view resourceName;  // in the folder "Motion", extension "json"
    std::vector<std::string_view> requiredLayers;
};

// In the order of the emotions.
const std::array<DiaryMotionPreset, 5>& diaryMotionPresets();
const DiaryMotionPreset& diaryMotionPreset(characterdiary::DiaryEmotion emotion);

// Decodes a timeline and checks its required layers; throws
// platform::DecodingError (not JSON, wrong types) or std::invalid_argument
// (required layers missing, named in the text).
DiaryHeroMotionTimeline decodeDiaryMotionPreset(std::string_view text, const std::vector<std::string_view>& requiredLayers);

// How often the emotion's resource was read (for the once-per-process check).
std::size_t diaryMotionResourceReads(characterdiary::DiaryEmotion emotion);

}  // namespace lumora::ui
