/*
 * Turns embedded JSON text into motion timelines and keeps one result per emotion. A request goes
 * from timeline to that emotion's static slot, whose first use runs loadPreset; this finds the
 * preset, reads the resource, decodes it and checks its layers. Failures while decoding are
 * thrown, and loadPreset logs them and turns them into an empty result, which callers see as null.
 * A separate set of counters records the reads.
 */
#include "UI/Diary/DiaryHeroMotionTimeline.h"

#include <atomic>
#include <stdexcept>

#include "FernhollowLogger/Logger.h"
#include "Foundation/JSONCoding.h"
#include "UI/UIResources.h"

namespace lumora::ui {

using characterdiary::DiaryEmotion;

void from_json(const nlohmann::json& json, DiaryHeroMotionTimeline& timeline) {
    timeline.duration = platform::decodeField<double>(json, "duration");
    const auto layers = json.find("layers");
    if (layers == json.end()) {
        throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "layers", "No value associated with key \"layers\"");
    }
    if (!layers->is_object()) {
        throw platform::jsoncoding::typeMismatch(*layers, "an object").nested("layers");
    }
    // emplace does not replace an existing key, so layers left from an earlier decode would win
    // over the new ones without this clear. A throw further on leaves the timeline partly filled.
    timeline.layers.clear();
    for (const auto& [name, layer] : layers->items()) {
        if (!layer.is_object()) {
            // The error gets its path from the inside out: first the layer's name, then the
            // enclosing key.
            throw platform::jsoncoding::typeMismatch(layer, "an object").nested(name).nested("layers");
        }
        timeline.layers.emplace(name, layer);
    }
}

const std::array<DiaryMotionPreset, 5>& diaryMotionPresets() {
    // diaryMotionPreset uses the emotion's numeric value as an index here, so the rows must stay
    // in the enum's order.
    static const std::array<DiaryMotionPreset, 5> presets{{
        {DiaryEmotion::love, "diary-love", {"heartLarge", "heartSmall"}},
        {DiaryEmotion::shy, "diary-shy", {"shy"}},
        {DiaryEmotion::wow, "diary-wow", {"sparkleLarge", "sparkleSmall"}},
        {DiaryEmotion::cry, "diary-cry", {"tear"}},
        {DiaryEmotion::rage, "diary-rage", {"rage"}},
    }};
    return presets;
}

const DiaryMotionPreset& diaryMotionPreset(DiaryEmotion emotion) {
    return diaryMotionPresets().at(static_cast<std::size_t>(emotion));
}

DiaryHeroMotionTimeline decodeDiaryMotionPreset(std::string_view text, const std::vector<std::string_view>& requiredLayers) {
    // With exceptions turned off, bad syntax comes back as a discarded value, which is tested next
    // and reported as a DecodingError.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "", "The text is not JSON");
    }
    DiaryHeroMotionTimeline timeline = platform::decodeValue<DiaryHeroMotionTimeline>(json);
    std::string missing;
    for (std::string_view name : requiredLayers) {
        if (timeline.layers.contains(std::string(name))) continue;
        // Collects every missing name before throwing, so one error can read "heartLarge,
        // heartSmall".
        missing += missing.empty() ? "" : ", ";
        missing += name;
    }
    if (!missing.empty()) throw std::invalid_argument("required layers missing: " + missing);
    return timeline;
}

namespace {

std::array<std::atomic<std::size_t>, 5>& resourceReads() {
    static std::array<std::atomic<std::size_t>, 5> reads{};
    return reads;
}

std::optional<DiaryHeroMotionTimeline> loadPreset(DiaryEmotion emotion) {
    static const fernhollowlogger::Logger log("DiaryMotion");
    const DiaryMotionPreset& preset = diaryMotionPreset(emotion);
    const std::string path = "Motion/" + std::string(preset.resourceName) + ".json";
    // Counted before the lookup, so an attempt on a missing resource counts too. Relaxed order is
    // enough, as the counter guards no other data.
    resourceReads()[static_cast<std::size_t>(emotion)].fetch_add(1, std::memory_order_relaxed);
    const std::optional<std::string_view> text = uiResource(path);
    if (!text) {
        log.error([&] { return "motion resource " + path + " is missing; the emotion has no motion"; });
        return std::nullopt;
    }
    try {
        return decodeDiaryMotionPreset(*text, preset.requiredLayers);
    } catch (const std::exception& error) {
        log.error([&] { return "motion resource " + path + " is unusable (" + error.what() + "); the emotion has no motion"; });
    }
    // A failure is returned, not thrown: an exception leaving the slot's static initialiser would
    // leave it uninitialised, and the next request would load again.
    return std::nullopt;
}

template <DiaryEmotion E>
const DiaryHeroMotionTimeline* presetSlot() {
    // One slot per emotion, so asking for one never loads another's file.
    static const std::optional<DiaryHeroMotionTimeline> slot = loadPreset(E);
    // The slot is a constant static, so the pointer stays valid and unchanged for later callers,
    // and an empty slot is remembered as well.
    return slot ? &*slot : nullptr;
}

}  // namespace

const DiaryHeroMotionTimeline* DiaryHeroMotionTimeline::timeline(DiaryEmotion emotion) {
    switch (emotion) {
    case DiaryEmotion::love: return presetSlot<DiaryEmotion::love>();
    case DiaryEmotion::shy: return presetSlot<DiaryEmotion::shy>();
    case DiaryEmotion::wow: return presetSlot<DiaryEmotion::wow>();
    case DiaryEmotion::cry: return presetSlot<DiaryEmotion::cry>();
    case DiaryEmotion::rage: return presetSlot<DiaryEmotion::rage>();
    }
    // Reached only for a value outside the five emotions.
    return nullptr;
}

std::size_t diaryMotionResourceReads(DiaryEmotion emotion) {
    return resourceReads().at(static_cast<std::size_t>(emotion)).load(std::memory_order_relaxed);
}

}  // namespace lumora::ui
