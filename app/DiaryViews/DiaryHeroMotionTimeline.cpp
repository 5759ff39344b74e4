/*
 * Loads the emotions' keyframe timelines and samples them. A request goes through a slot per
 * emotion, which on first use reads the resource, decodes it through the chain of from_json
 * functions, checks the required layers and keeps the result, or its absence, for the rest of the
 * process. Sampling then goes from a layer's transform to one track per property and from there to
 * the segment around the local time. It keeps no state between calls, so times may be asked for in
 * any order.
 */
#include "DiaryViews/DiaryHeroMotionTimeline.h"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "FernhollowLogger/Logger.h"
#include "Foundation/JSONCoding.h"
#include "DiaryViews/DiaryResources.h"
#include "UIComponents/Animation.h"

namespace lumora::ui {

using characterdiary::DiaryEmotion;

namespace diary_hero_motion_timeline {

template <class Enum, std::size_t N>
Enum decodeName(const nlohmann::json& json, const std::array<std::string_view, N>& names) {
    if (!json.is_string()) throw platform::jsoncoding::typeMismatch(json, "a string");
    const auto& text = json.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i) {
        // The position in `names` becomes the enum value, so each list must follow its enum's
        // declaration order: "hold" at index 2 gives the third easing type. A swapped pair would
        // decode without an error, but to the wrong value.
        if (names[i] == text) return static_cast<Enum>(i);
    }
    throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "", "Cannot initialize from invalid value " + text);
}

}  // namespace diary_hero_motion_timeline

double DiaryHeroMotionEasing::eased(double progress) const noexcept {
    // A Bézier that lacks even one control value runs as linear.
    if (type != DiaryHeroMotionEasingType::cubicBezier || !x1 || !y1 || !x2 || !y2) return progress;
    return uicomponents::Curve::cubicBezier(*x1, *y1, *x2, *y2, 1).fraction(progress);
}

double DiaryHeroMotionTrack::value(double u) const noexcept {
    if (keyframes.empty()) return 0;
    const DiaryHeroMotionKeyframe& first = keyframes.front();
    // Written as a negation because every comparison with a not-a-number time is false, which
    // sends such a time here too.
    if (!(u > first.time)) return first.value;
    for (std::size_t i = 1; i < keyframes.size(); ++i) {
        const DiaryHeroMotionKeyframe& b = keyframes[i];
        // Strictly less, so a time equal to a keyframe's moves on to the next segment. With values
        // 5 and 9 both stored at 1 s, asking for 1 s gives 9, which lets two keyframes at one time
        // make a jump.
        if (!(u < b.time)) continue;
        const DiaryHeroMotionKeyframe& a = keyframes[i - 1];
        // For ordinary numbers the checks so far already give a.time <= u < b.time, in unsorted
        // lists too. This keeps a keyframe time that is not a number out of the division.
        if (!(b.time > a.time)) return b.value;
        // The value stands still for the whole segment and jumps to b's once u reaches b.time.
        if (a.easing && a.easing->type == DiaryHeroMotionEasingType::hold) return a.value;
        double p = (u - a.time) / (b.time - a.time);
        if (p <= 0) p = 0;
        if (p > 1) p = 1;
        if (a.easing) p = a.easing->eased(p);
        // From 0 at 1 s to 10 at 3 s, u = 1.5 gives p = 0.25 and so 2.5 without easing. The eased
        // p is not clamped again, so a curve that returns more than 1 carries the value past b's.
        return a.value + (b.value - a.value) * p;
    }
    return keyframes.back().value;
}

double DiaryHeroMotionLayer::value(DiaryHeroMotionProperty property, double localTime, double fallback) const noexcept {
    for (const DiaryHeroMotionTrack& track : tracks) {
        // A track without keyframes still counts as found and gives 0, not the fallback: an empty
        // opacity track makes the layer fully transparent.
        if (track.property == property) return track.value(localTime);
    }
    return fallback;
}

DiaryHeroMotionTransform DiaryHeroMotionLayer::transform(double time) const noexcept {
    double u = delay ? time - *delay : time;
    // While the delay runs the layer shows its state at local time 0: a delay of 0.5 at time 0.2
    // gives -0.3, raised to 0.
    if (!(u >= 0)) u = 0;
    using P = DiaryHeroMotionProperty;
    // The common scale is only the fallback for each axis and is not multiplied in: scale 2 with a
    // scaleX track at 0.5 gives 0.5 across and 2 down.
    const double scale = value(P::scale, u, 1);
    return DiaryHeroMotionTransform{
        .opacity = value(P::opacity, u, 1),
        .scaleX = value(P::scaleX, u, scale),
        .scaleY = value(P::scaleY, u, scale),
        .rotation = value(P::rotation, u, 0),
        .translationX = value(P::translationX, u, 0),
        .translationY = value(P::translationY, u, 0),
    };
}

const DiaryHeroMotionLayer* DiaryHeroMotionTimeline::layer(std::string_view name) const {
    // The map's default comparator needs a std::string key. The pointer returned below lasts as
    // long as the layer stays in the map.
    const auto found = layers.find(std::string(name));
    return found == layers.end() ? nullptr : &found->second;
}

void from_json(const nlohmann::json& json, DiaryHeroMotionEasingType& type) {
    static constexpr std::array<std::string_view, 3> names{"linear", "cubicBezier", "hold"};
    type = diary_hero_motion_timeline::decodeName<DiaryHeroMotionEasingType>(json, names);
}

void from_json(const nlohmann::json& json, DiaryHeroMotionProperty& property) {
    static constexpr std::array<std::string_view, 7> names{"opacity", "rotation", "scale", "scaleX", "scaleY", "translationX", "translationY"};
    property = diary_hero_motion_timeline::decodeName<DiaryHeroMotionProperty>(json, names);
}

void from_json(const nlohmann::json& json, DiaryHeroMotionEasing& easing) {
    easing.type = platform::decodeField<DiaryHeroMotionEasingType>(json, "type");
    easing.x1 = platform::decodeOptionalField<double>(json, "x1");
    easing.y1 = platform::decodeOptionalField<double>(json, "y1");
    easing.x2 = platform::decodeOptionalField<double>(json, "x2");
    easing.y2 = platform::decodeOptionalField<double>(json, "y2");
}

void from_json(const nlohmann::json& json, DiaryHeroMotionKeyframe& keyframe) {
    keyframe.time = platform::decodeField<double>(json, "time");
    keyframe.value = platform::decodeField<double>(json, "value");
    keyframe.easing = platform::decodeOptionalField<DiaryHeroMotionEasing>(json, "easing");
}

void from_json(const nlohmann::json& json, DiaryHeroMotionTrack& track) {
    track.property = platform::decodeField<DiaryHeroMotionProperty>(json, "property");
    track.keyframes = platform::decodeField<std::vector<DiaryHeroMotionKeyframe>>(json, "keyframes");
}

void from_json(const nlohmann::json& json, DiaryHeroMotionLayer& layer) {
    layer.delay = platform::decodeOptionalField<double>(json, "delay");
    layer.tracks = platform::decodeField<std::vector<DiaryHeroMotionTrack>>(json, "tracks");
}

void from_json(const nlohmann::json& json, DiaryHeroMotionTimeline& timeline) {
    timeline.duration = platform::decodeField<double>(json, "duration");
    const auto layers = json.find("layers");
    // The layers are read by hand so that an error can carry the layer's name; a null counts as a
    // missing member.
    if (layers == json.end() || layers->is_null()) {
        throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, "layers", "No value associated with key \"layers\"");
    }
    if (!layers->is_object()) {
        throw platform::jsoncoding::typeMismatch(*layers, "an object").nested("layers");
    }
    // emplace() does not replace an existing name, so old layers would survive if a used timeline
    // were decoded into again.
    timeline.layers.clear();
    for (const auto& [name, layer] : layers->items()) {
        try {
            timeline.layers.emplace(name, platform::decodeValue<DiaryHeroMotionLayer>(layer));
        } catch (const platform::DecodingError& error) {
            // The path is built from the inside out: first the layer's name, then "layers" around
            // it.
            throw error.nested(name).nested("layers");
        }
    }
}

const std::array<DiaryMotionPreset, 5>& diaryMotionPresets() {
    // Rows stand in the order of the enum's values, because diaryMotionPreset() uses the value as
    // an index.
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
    // at() throws std::out_of_range for a value beyond the five rows.
    return diaryMotionPresets().at(static_cast<std::size_t>(emotion));
}

DiaryHeroMotionTimeline decodeDiaryMotionPreset(std::string_view text, const std::vector<std::string_view>& requiredLayers) {
    // The false turns off the parser's exceptions; bad text comes back as a discarded value,
    // reported below as a DecodingError.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "", "The text is not JSON");
    }
    DiaryHeroMotionTimeline timeline = platform::decodeValue<DiaryHeroMotionTimeline>(json);
    std::string missing;
    // Gathers all missing names before throwing, so one message can read "heartLarge, heartSmall".
    for (std::string_view name : requiredLayers) {
        if (timeline.layers.contains(std::string(name))) continue;
        missing += missing.empty() ? "" : ", ";
        missing += name;
    }
    if (!missing.empty()) throw std::invalid_argument("required layers missing: " + missing);
    return timeline;
}

namespace {

// Atomic because different emotions may load on different threads at once. Relaxed order is
// enough, as the counts guard no other data.
std::array<std::atomic<std::size_t>, 5>& resourceReads() {
    static std::array<std::atomic<std::size_t>, 5> reads{};
    return reads;
}

std::optional<DiaryHeroMotionTimeline> loadPreset(DiaryEmotion emotion) {
    static const fernhollowlogger::Logger log("DiaryMotion");
    const DiaryMotionPreset& preset = diaryMotionPreset(emotion);
    const std::string path = "Motion/" + std::string(preset.resourceName) + ".json";
    // Counted before the lookup, so a request for a missing resource counts as a read too.
    resourceReads()[static_cast<std::size_t>(emotion)].fetch_add(1, std::memory_order_relaxed);
    const std::optional<std::string_view> text = diaryResource(path);
    if (!text) {
        log.error([&] { return "motion resource " + path + " is missing; the emotion has no motion"; });
        return std::nullopt;
    }
    try {
        return decodeDiaryMotionPreset(*text, preset.requiredLayers);
    } catch (const std::exception& error) {
        log.error([&] { return "motion resource " + path + " is unusable (" + error.what() + "); the emotion has no motion"; });
    }
    return std::nullopt;
}

template <DiaryEmotion E>
const DiaryHeroMotionTimeline* presetSlot() {
    // One slot per emotion, so asking for one never loads another's file.
    static const std::optional<DiaryHeroMotionTimeline> slot = loadPreset(E);
    return slot ? &*slot : nullptr;
}

}  // namespace

const DiaryHeroMotionTimeline* DiaryHeroMotionTimeline::timeline(DiaryEmotion emotion) {
    // A template argument must be a constant, so the switch turns the run-time emotion into one of
    // the five slots.
    switch (emotion) {
    case DiaryEmotion::love: return presetSlot<DiaryEmotion::love>();
    case DiaryEmotion::shy: return presetSlot<DiaryEmotion::shy>();
    case DiaryEmotion::wow: return presetSlot<DiaryEmotion::wow>();
    case DiaryEmotion::cry: return presetSlot<DiaryEmotion::cry>();
    case DiaryEmotion::rage: return presetSlot<DiaryEmotion::rage>();
    }
    return nullptr;
}

std::size_t diaryMotionResourceReads(DiaryEmotion emotion) {
    return resourceReads().at(static_cast<std::size_t>(emotion)).load(std::memory_order_relaxed);
}

}  // namespace lumora::ui
