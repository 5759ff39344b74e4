#pragma once

// A diary hero motion timeline: a length and named layers, each layer
// animating up to seven transform properties through keyframe tracks. The
// sampling functions are pure and allocation-free (they run per frame per
// view).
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

#include <nlohmann/json_fwd.hpp>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::ui {

enum class DiaryHeroMotionEasingType { linear, cubicBezier, hold };

struct DiaryHeroMotionEasing {
    DiaryHeroMotionEasingType type = DiaryHeroMotionEasingType::linear;
    std::optional<double> x1, y1, x2, y2;

    // Segment progress in [0, 1] to eased progress: a cubic Bézier read as a
    // timing curve (y where x is the progress) when all four control values
    // are present, else the progress unchanged.
    double eased(double progress) const noexcept;
    bool operator==(const DiaryHeroMotionEasing&) const = default;
};

struct DiaryHeroMotionKeyframe {
    double time = 0;   // seconds of the layer's local time
    double value = 0;  // in the property's unit
    std::optional<DiaryHeroMotionEasing> easing;  // shapes the segment starting here
    bool operator==(const DiaryHeroMotionKeyframe&) const = default;
};

enum class DiaryHeroMotionProperty { opacity, rotation, scale, scaleX, scaleY, translationX, translationY };

struct DiaryHeroMotionTrack {
    DiaryHeroMotionProperty property = DiaryHeroMotionProperty::opacity;
    std::vector<DiaryHeroMotionKeyframe> keyframes;  // in stored order, never sorted

    // 0 without keyframes; the first value up to the first keyframe's time
    // (and for a time that is not a number); the last after the last.
    double value(double localTime) const noexcept;
    bool operator==(const DiaryHeroMotionTrack&) const = default;
};

// What one layer does to its view at a moment: opacity, then scale and
// rotation (degrees, clockwise) about the view's centre, then the offset.
struct DiaryHeroMotionTransform {
    double opacity = 1;
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;
    double translationX = 0;
    double translationY = 0;
    bool operator==(const DiaryHeroMotionTransform&) const = default;
};

struct DiaryHeroMotionLayer {
    std::optional<double> delay;
    std::vector<DiaryHeroMotionTrack> tracks;

    // The first track of the property decides; without one, `fallback`.
    double value(DiaryHeroMotionProperty property, double localTime, double fallback) const noexcept;
    // The layer at timeline time `time` (shifted by the delay; a negative or
    // not-a-number local time is 0).
    DiaryHeroMotionTransform transform(double time) const noexcept;
    bool operator==(const DiaryHeroMotionLayer&) const = default;
};

struct DiaryHeroMotionTimeline {
    double duration = 0;
    std::map<std::string, DiaryHeroMotionLayer> layers;

    // The emotion's compiled-in timeline, or null when it has none (a faulty build).
    static const DiaryHeroMotionTimeline* timeline(characterdiary::DiaryEmotion emotion);
    // The layer named `name`, or null.
    const DiaryHeroMotionLayer* layer(std::string_view name) const;

    bool operator==(const DiaryHeroMotionTimeline&) const = default;
};

// What a player hands its content: the timeline and the time to show.
struct DiaryHeroMotionContext {
    const DiaryHeroMotionTimeline* timeline = nullptr;
    double time = 0;
};

// Strict decoding: required members present and of their JSON type, property
// and easing strings from their lists; other members ignored.
void from_json(const nlohmann::json& json, DiaryHeroMotionEasingType& type);
void from_json(const nlohmann::json& json, DiaryHeroMotionProperty& property);
void from_json(const nlohmann::json& json, DiaryHeroMotionEasing& easing);
void from_json(const nlohmann::json& json, DiaryHeroMotionKeyframe& keyframe);
void from_json(const nlohmann::json& json, DiaryHeroMotionTrack& track);
void from_json(const nlohmann::json& json, DiaryHeroMotionLayer& layer);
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
