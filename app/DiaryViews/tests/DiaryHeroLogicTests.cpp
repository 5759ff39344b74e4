/*
 * Checks the parts of the diary hero that need no widget: motion tracks decoded from JSON and
 * sampled at a time, the layers that join them into a transform, the effect tables, colours,
 * grouped integers, the ember script and the flame's count model. Tables of rows feed the
 * parameterised tests. Ember scripts are rebuilt from a seed, compared with golden numbers and
 * then turned into squares at one moment. The flame model runs on a manual executor and a test
 * clock that its fixture moves together, so delays are exact and cost no real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "Foundation/JSONCoding.h"
#include "DiaryViews/DiaryHeroEffects.h"
#include "DiaryViews/DiaryHeroMotionTimeline.h"
#include "DiaryViews/DiaryStreakFlame.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/Palette.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using characterdiary::DiaryEmotion;
using P = DiaryHeroMotionProperty;

// NaN compares false with every number, so a search by comparison could end in an unintended
// branch. The cases using it pin the result to the first keyframe.
constexpr double kDiaryNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the track through the real decoder, so the sampling cases also depend on the JSON names
// and on how null is decoded.
DiaryHeroMotionTrack track(const char* json) { return platform::decodeValue<DiaryHeroMotionTrack>(nlohmann::json::parse(json)); }

// --- Track sampling -----------------------------------------------------------

struct DiaryTrackSampleCase {
    // Becomes the suffix of the generated test's name, so it must be unique within its suite and
    // hold only letters, digits and underscores.
    const char* name;
    const char* track;
    double time;
    double expected;
};

class DiaryHeroTrackSampling : public ::testing::TestWithParam<DiaryTrackSampleCase> {};

TEST_P(DiaryHeroTrackSampling, ValueAt) {
    const DiaryTrackSampleCase& c = GetParam();
    EXPECT_NEAR(track(c.track).value(c.time), c.expected, 1e-9);
}

// Starts at 1 rather than 0, so a time before the first keyframe can be tested without going
// negative. Without an easing the step is linear: at 2, halfway, 10 + 0.5 · (20 − 10) = 15.
constexpr const char* kDiaryLinear = R"({"property": "scale", "keyframes": [{"time": 1, "value": 10}, {"time": 3, "value": 20}]})";
// The easing belongs to the keyframe where a segment starts: hold keeps 1 until the next
// keyframe's time is reached, then the value is 5 with nothing in between.
constexpr const char* kDiaryHold =
    R"({"property": "scale", "keyframes": [{"time": 0, "value": 1, "easing": {"type": "hold"}}, {"time": 1, "value": 5}]})";
// The control points (0.3, 0.9) and (0.7, 0.1) mirror each other about (0.5, 0.5), so the curve
// must pass through that point. This gives an exact expected value without solving the curve by
// hand.
constexpr const char* kSymmetric = R"({"property": "scale", "keyframes": [{"time": 0, "value": 0,
    "easing": {"type": "cubicBezier", "x1": 0.3, "y1": 0.9, "x2": 0.7, "y2": 0.1}}, {"time": 1, "value": 1}]})";
// y1 lies above 1, so the eased fraction may pass the end value before it settles there.
constexpr const char* kOvershoot = R"({"property": "scale", "keyframes": [{"time": 0, "value": 0,
    "easing": {"type": "cubicBezier", "x1": 0.34, "y1": 1.56, "x2": 0.64, "y2": 1}}, {"time": 1, "value": 1}]})";
// One null control point drops the whole curve to linear, rather than putting a default in its
// place. With x1 at 0.9 a real curve would be far from 0.25 at time 0.25, so the case can tell the
// two apart.
constexpr const char* kNoY2 = R"({"property": "scale", "keyframes": [{"time": 0, "value": 0,
    "easing": {"type": "cubicBezier", "x1": 0.9, "y1": 0, "x2": 1, "y2": null}}, {"time": 1, "value": 1}]})";
// Two keyframes share time 1 to make a jump. Just before it the first pair applies (0.999), at
// exactly 1 the later keyframe wins (5), and at 1.5 the value is halfway from 5 to 7, which is 6.
// The order of the equal times in the list therefore matters.
constexpr const char* kJump = R"({"property": "scale", "keyframes": [{"time": 0, "value": 0}, {"time": 1, "value": 1},
    {"time": 1, "value": 5}, {"time": 2, "value": 7}]})";
// An easing on the last keyframe has no following segment to shape, so the value stays 4 from
// there on.
constexpr const char* kLastEased = R"({"property": "scale", "keyframes": [{"time": 0, "value": 2},
    {"time": 1, "value": 4, "easing": {"type": "hold"}}]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DiaryHeroTrackSampling,
    ::testing::Values(DiaryTrackSampleCase{"NoKeyframesIsZero", R"({"property": "opacity", "keyframes": []})", 0.5, 0},
                      DiaryTrackSampleCase{"OneKeyframeBefore", R"({"property": "scale", "keyframes": [{"time": 1, "value": 3}]})", 0, 3},
                      DiaryTrackSampleCase{"OneKeyframeAfter", R"({"property": "scale", "keyframes": [{"time": 1, "value": 3}]})", 9, 3},
                      DiaryTrackSampleCase{"BeforeFirst", kDiaryLinear, 0.5, 10}, DiaryTrackSampleCase{"AtFirst", kDiaryLinear, 1, 10},
                      DiaryTrackSampleCase{"LinearMiddle", kDiaryLinear, 2, 15}, DiaryTrackSampleCase{"AtLast", kDiaryLinear, 3, 20},
                      DiaryTrackSampleCase{"LastHolds", kDiaryLinear, 100, 20}, DiaryTrackSampleCase{"NaNIsFirst", kDiaryLinear, kDiaryNaN, 10},
                      DiaryTrackSampleCase{"HoldKeepsStart", kDiaryHold, 0.999, 1}, DiaryTrackSampleCase{"HoldJumpsAtNext", kDiaryHold, 1, 5},
                      DiaryTrackSampleCase{"SymmetricBezierHalf", kSymmetric, 0.5, 0.5},
                      DiaryTrackSampleCase{"MissingControlIsLinear", kNoY2, 0.25, 0.25},
                      DiaryTrackSampleCase{"JumpJustBefore", kJump, 0.999, 0.999}, DiaryTrackSampleCase{"JumpAtTime", kJump, 1, 5},
                      DiaryTrackSampleCase{"JumpAfter", kJump, 1.5, 6}, DiaryTrackSampleCase{"EasingOnLastChangesNothing", kLastEased, 5, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiaryHeroMotion, OvershootingBezierLeavesTheUnitRange) {
    // y at the parameter where x is 0.5, not y at parameter 0.5.
    const double value = track(kOvershoot).value(0.5);
    // At parameter 0.5 this curve has x = 0.375 · 0.34 + 0.375 · 0.64 + 0.125 = 0.4925 and y =
    // 1.085, so x has to be solved for 0.5 first. The result must not be clamped to 1 either.
    EXPECT_GT(value, 1.0);
    // Ties the track's easing to the shared Curve, so that the two cannot drift apart unnoticed.
    EXPECT_NEAR(uicomponents::Curve::cubicBezier(0.34, 1.56, 0.64, 1, 1).fraction(0.5), value, 1e-12);
}

TEST(DiaryHeroMotion, LayerFallbacksOrderAndDelay) {
    const auto layer = [](const char* json) { return platform::decodeValue<DiaryHeroMotionLayer>(nlohmann::json::parse(json)); };
    // A layer without tracks samples to the default transform, the one that leaves its picture
    // unchanged.
    EXPECT_EQ(layer(R"({"tracks": []})").transform(0.4), DiaryHeroMotionTransform{});

    const DiaryHeroMotionLayer scaled = layer(R"({"tracks": [
        {"property": "scale", "keyframes": [{"time": 0, "value": 2}]},
        {"property": "scaleX", "keyframes": [{"time": 0, "value": 3}]},
        {"property": "scaleX", "keyframes": [{"time": 0, "value": 9}]},
        {"property": "opacity", "keyframes": []}]})");
    // A scale track only fills in for an axis that has no track of its own: scaleX is 3 from its
    // own track, while scaleY has none and takes 2.
    const DiaryHeroMotionTransform t = scaled.transform(0);
    EXPECT_EQ(t.scaleX, 3);  // the first scaleX track wins
    EXPECT_EQ(t.scaleY, 2);  // falls back to scale
    EXPECT_EQ(t.opacity, 0);  // an empty track is 0, not the fallback
    // The last argument is the caller's fallback, returned only when the layer has no track for
    // the property.
    EXPECT_EQ(scaled.value(P::rotation, 0, -7), -7);

    // The delay is taken off the time before the tracks are sampled: at 1.5 the local time is 0.5,
    // halfway from −10 to 0, which gives −5.
    const DiaryHeroMotionLayer delayed = layer(R"({"delay": 1, "tracks": [
        {"property": "translationY", "keyframes": [{"time": 0, "value": -10}, {"time": 1, "value": 0}]}]})");
    EXPECT_EQ(delayed.transform(0.5).translationY, -10);  // before its delay: local time 0
    EXPECT_EQ(delayed.transform(1.5).translationY, -5);
    // NaN must not slip through the delay arithmetic into the result; it gives the first keyframe,
    // as in a bare track.
    EXPECT_EQ(delayed.transform(kDiaryNaN).translationY, -10);
    // With no delay, a negative time is held at the start as well.
    EXPECT_EQ(layer(R"({"tracks": [{"property": "rotation", "keyframes": [{"time": 0, "value": 4}, {"time": 1, "value": 8}]}]})")
                  .transform(-3)
                  .rotation,
              4);
}

// --- Decoding ----------------------------------------------------------------

struct DiaryLayerDecodeCase {
    // Used as the test name's suffix, under the same limits as for the sampling cases.
    const char* name;
    // Only the JSON of one layer; the test wraps it in the surrounding document.
    const char* layer;
};

// One malformed layer must reject the whole timeline rather than be dropped or replaced by
// defaults.
class DiaryHeroMotionDecodingFailures : public ::testing::TestWithParam<DiaryLayerDecodeCase> {};

TEST_P(DiaryHeroMotionDecodingFailures, TheWholeDocumentFails) {
    // The duration and the layer's name are valid here and "tear" is the one required layer, so
    // the row's fragment is the only possible cause of the failure. A new row should hold a single
    // defect for the same reason.
    const std::string text = std::string(R"({"duration": 1, "layers": {"tear": )") + GetParam().layer + "}}";
    EXPECT_THROW(decodeDiaryMotionPreset(text, {"tear"}), platform::DecodingError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiaryHeroMotionDecodingFailures,
    ::testing::Values(DiaryLayerDecodeCase{"NoTracks", R"({"delay": 0})"},
                      DiaryLayerDecodeCase{"DelayAText", R"({"delay": "0", "tracks": []})"},
                      DiaryLayerDecodeCase{"UnknownProperty", R"({"tracks": [{"property": "skew", "keyframes": []}]})"},
                      DiaryLayerDecodeCase{"PropertyCaseMatters", R"({"tracks": [{"property": "ScaleX", "keyframes": []}]})"},
                      DiaryLayerDecodeCase{"NoKeyframes", R"({"tracks": [{"property": "scale"}]})"},
                      DiaryLayerDecodeCase{"KeyframeWithoutValue", R"({"tracks": [{"property": "scale", "keyframes": [{"time": 0}]}]})"},
                      DiaryLayerDecodeCase{"NullTime", R"({"tracks": [{"property": "scale", "keyframes": [{"time": null, "value": 1}]}]})"},
                      DiaryLayerDecodeCase{"UnknownEasing",
                                 R"({"tracks": [{"property": "scale", "keyframes": [{"time": 0, "value": 1, "easing": {"type": "spring"}}]}]})"},
                      DiaryLayerDecodeCase{"EasingWithoutType",
                                 R"({"tracks": [{"property": "scale", "keyframes": [{"time": 0, "value": 1, "easing": {"x1": 0}}]}]})"},
                      DiaryLayerDecodeCase{"ControlAText", R"({"tracks": [{"property": "scale", "keyframes": [{"time": 0, "value": 1,
                                     "easing": {"type": "cubicBezier", "x1": "0"}}]}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding is strict about what it needs, as the failure cases show, but tolerant of what it does
// not know. Timelines can carry notes, names or a version without breaking the reader.
TEST(DiaryHeroMotion, ExtraMembersAreIgnoredAndNullMeansAbsent) {
    const DiaryHeroMotionTimeline timeline = decodeDiaryMotionPreset(R"({"duration": 2, "version": 3, "layers": {
        "tear": {"delay": null, "name": "x", "tracks": [{"property": "scaleY", "note": 1, "keyframes": [
            {"time": 0, "value": 1, "easing": null, "tag": true},
            {"time": 1, "value": 2, "easing": {"type": "cubicBezier", "x1": 0.1, "y1": 0.2, "x2": null, "bounce": 1}}]}]},
        "spare": {"tracks": []}}})",
                                                                     {"tear"});
    // Layers are looked up by name, and an unknown name gives a null pointer instead of an
    // exception, as "heart" shows below.
    const DiaryHeroMotionLayer* tear = timeline.layer("tear");
    ASSERT_NE(tear, nullptr);
    EXPECT_FALSE(tear->delay);
    ASSERT_EQ(tear->tracks.size(), 1u);
    EXPECT_EQ(tear->tracks[0].property, P::scaleY);
    // A null easing decodes as no easing at all, which samples as linear.
    EXPECT_FALSE(tear->tracks[0].keyframes[0].easing);
    const DiaryHeroMotionEasing easing = *tear->tracks[0].keyframes[1].easing;
    EXPECT_EQ(easing.type, DiaryHeroMotionEasingType::cubicBezier);
    EXPECT_EQ(easing.y1, 0.2);
    // The null x2 stays absent while the type remains cubicBezier, so falling back to linear is
    // decided when sampling, not when decoding.
    EXPECT_FALSE(easing.x2);
    // Layers beyond the required list are kept, not filtered out.
    EXPECT_NE(timeline.layer("spare"), nullptr);
    EXPECT_EQ(timeline.layer("heart"), nullptr);
}

// Each shipped timeline is real motion: every required layer moves over the
// timeline and rests visible at its end.
TEST(DiaryHeroMotion, ShippedTimelinesMoveAndEndVisible) {
    // Walks the real presets, so adding an emotion brings its timeline under these checks without
    // a new test.
    for (const DiaryMotionPreset& preset : diaryMotionPresets()) {
        const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(preset.emotion);
        ASSERT_NE(timeline, nullptr) << preset.resourceName;
        for (std::string_view name : preset.requiredLayers) {
            // Names the preset and layer in a failure message, since the checks below repeat for
            // each pair.
            SCOPED_TRACE(std::string(preset.resourceName) + "/" + std::string(name));
            const DiaryHeroMotionLayer& layer = *timeline->layer(name);
            EXPECT_FALSE(layer.tracks.empty());
            // Compares only the two ends: a layer that moved and came back to its exact start
            // would fail.
            EXPECT_NE(layer.transform(0), layer.transform(timeline->duration));
            const DiaryHeroMotionTransform end = layer.transform(timeline->duration);
            // Opacity and both scales must come to rest at 1. Translation and rotation are left
            // open, so a layer may end off its origin.
            EXPECT_NEAR(end.opacity, 1, 1e-9);
            EXPECT_NEAR(end.scaleX, 1, 1e-9);
            EXPECT_NEAR(end.scaleY, 1, 1e-9);
        }
    }
}

// --- Effect and point tables ---------------------------------------------------

TEST(DiaryHeroEffects, EveryIdIsARequiredLayerAndPlacementsFollowThePose) {
    for (const DiaryMotionPreset& preset : diaryMotionPresets()) {
        // Collected in table order, so a missing, extra or reordered id fails. The tests that pick
        // an effect by index rely on this order.
        std::vector<std::string_view> effects, points;
        for (const DiaryHeroEffect& effect : DiaryHeroEffect::effects(preset.emotion)) effects.push_back(effect.id);
        for (const DiaryEntryPointEffect& point : DiaryEntryPointEffect::points(preset.emotion)) points.push_back(point.id);
        EXPECT_EQ(effects, preset.requiredLayers);
        EXPECT_EQ(points, preset.requiredLayers);
    }
    // An effect has a placement for each pose, and shy differs between them. Both are read to show
    // that the pose really selects the row.
    const DiaryHeroEffect& shy = DiaryHeroEffect::effects(DiaryEmotion::shy)[0];
    EXPECT_EQ(shy.placement(DiaryPortraitPose::upright).center, (DiaryPoint{123.31, 135.79}));
    EXPECT_EQ(shy.placement(DiaryPortraitPose::tilted).angle, 20);
    const DiaryHeroEffect& heart = DiaryHeroEffect::effects(DiaryEmotion::love)[0];
    EXPECT_EQ(heart.placement(DiaryPortraitPose::upright).center, (DiaryPoint{185, 66.5}));  // no upright row
    // A negative horizontal scale mirrors the tear; the artwork tests trace how that combines with
    // the turns.
    EXPECT_EQ(DiaryHeroEffect::effects(DiaryEmotion::cry)[0].scaleX, -1);
    // An id without a tilt of its own gets the default: anchor (120, 175), 15° clockwise, scale 1
    // and no offset.
    EXPECT_EQ(DiaryPortraitTilt::forAssetId("anything"), (DiaryPortraitTilt{{120, 175}, 15, 1, {0, 0}}));
}

// One expected row of the point table. The index is the position among the emotion's points, since
// love and wow have two each.
struct DiaryPointCase {
    DiaryEmotion emotion;
    std::size_t index;
    const char* asset;
    DiarySize size;
    DiaryPoint position;
    double scale;
    double rotation;
};

class DiaryPointMoodTable : public ::testing::TestWithParam<DiaryPointCase> {};

TEST_P(DiaryPointMoodTable, Row) {
    const DiaryPointCase& c = GetParam();
    const DiaryEntryPointEffect& point = DiaryEntryPointEffect::points(c.emotion)[c.index];
    EXPECT_EQ(point.asset, c.asset);
    // Exact comparisons are right here, because these numbers are table constants that no
    // arithmetic has touched.
    EXPECT_EQ(point.size, c.size);
    EXPECT_EQ(point.position, c.position);
    EXPECT_EQ(point.scale, c.scale);
    EXPECT_EQ(point.rotation, c.rotation);
}

INSTANTIATE_TEST_SUITE_P(Rows, DiaryPointMoodTable,
                         ::testing::Values(DiaryPointCase{DiaryEmotion::love, 0, "diary/heart-large", {30, 33}, {-4, -11}, 0.48, 180},
                                           DiaryPointCase{DiaryEmotion::love, 1, "diary/heart-small", {19, 16}, {5, 4}, 0.41, 180},
                                           DiaryPointCase{DiaryEmotion::shy, 0, "diary/emotions/shy", {77, 21}, {-2, 18}, 0.6, 0},
                                           DiaryPointCase{DiaryEmotion::wow, 0, "diary/wow-large", {20, 32}, {-7, -11}, 0.48, 0},
                                           DiaryPointCase{DiaryEmotion::wow, 1, "diary/wow-small", {26, 34}, {3, -2}, 0.49, 0},
                                           DiaryPointCase{DiaryEmotion::cry, 0, "diary/emotions/cry", {24, 46}, {27, 20}, 0.41, 0},
                                           DiaryPointCase{DiaryEmotion::rage, 0, "diary/emotions/rage", {44, 49}, {-7, -9}, 0.46, 0}));

// --- Hex colours --------------------------------------------------------------

TEST(DiaryHexColours, NumbersAndTexts) {
    // The number form takes red, green and blue from the low 24 bits and the opacity as a separate
    // argument.
    EXPECT_EQ(Rgba::hex(0xC4624A, 0.5), (Rgba{0xC4, 0x62, 0x4A, 0.5F}));
    EXPECT_EQ(Rgba::hex(0xFFC4624A, 1), Rgba::hex(0x00C4624A, 1));  // bits above 23 change nothing
    struct Case {
        const char* text;
        Rgba expected;
    };
    const Rgba clear{0, 0, 0, 0};
    // The text form needs exactly eight hex digits, alpha first, after at most one #. "#80ffffff"
    // is white at 128 / 255. Six digits, nine digits, a G, a second # or an empty text all give
    // clear rather than a partly read colour.
    for (const Case& c : {Case{"#FF3F24DF", {0x3F, 0x24, 0xDF, 1.0F}}, Case{"FF3F24DF", {0x3F, 0x24, 0xDF, 1.0F}},
                          Case{"#80ffffff", {0xFF, 0xFF, 0xFF, static_cast<float>(128.0 / 255)}}, Case{"#3F24DF", clear},
                          Case{"#FF3F24DF0", clear}, Case{"#FF3F24DG", clear}, Case{"", clear}, Case{"##FF3F24DF", clear}}) {
        EXPECT_EQ(Rgba::hexString(c.text), c.expected) << c.text;
    }
    // 0x80 is 128, and 128 / 255 = 0.50196, within the tolerance of 0.502.
    EXPECT_NEAR(Rgba::hexString("80000000").opacity, 0.502, 1e-3);
}

TEST(DiaryIntegers, GroupedForTheLocale) {
    // The locale chooses the separator: commas for en_US, points for de_DE. The sign stays in
    // front and small numbers get no separator.
    EXPECT_EQ(diaryInteger(0, "en_US"), "0");
    EXPECT_EQ(diaryInteger(1234567, "en_US"), "1,234,567");
    EXPECT_EQ(diaryInteger(1234567, "de_DE"), "1.234.567");
    EXPECT_EQ(diaryInteger(-42, "en_US"), "-42");
}

// --- Ember script ---------------------------------------------------------------

TEST(DiaryEmbers, SplitMix64StartsAtSeedPlusGamma) {
    // The published generator's second and third outputs from 0: the state starts at seed + γ.
    DiarySplitMix64 ours(0);
    EXPECT_EQ(ours.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(ours.next(), 0x06C45D188009454FULL);
}

// Expected values for one ember, picked by index. The drift and rise are not listed here, but they
// show up in the squares' positions at 3 s.
struct DiaryGoldenEmber {
    std::size_t index;
    double birth, life, startX;
    Rgba color;
    double size;
    bool flickers;
    double brightness;
};
// An ember as it is drawn at 3 s, with the index of the ember it came from.
struct DiaryGoldenSquare {
    std::size_t index;
    double x, y, size, opacity;
};
// One seed's expected script. twinsAt holds the index of the first ember of each pair born
// together, embers are spot checks, and at3s lists each square visible at 3 s.
struct DiaryGoldenScript {
    std::int64_t seed;
    std::size_t count;
    std::vector<std::size_t> twinsAt;
    std::vector<DiaryGoldenEmber> embers;
    std::vector<DiaryGoldenSquare> at3s;
};

class DiaryEmberScripts : public ::testing::TestWithParam<DiaryGoldenScript> {};

TEST_P(DiaryEmberScripts, MatchTheGolden) {
    const DiaryGoldenScript& golden = GetParam();
    const std::vector<DiaryEmber> embers = makeEmbers(golden.seed);
    // The same seed must give an identical script, because the flame derives a run's embers from
    // the run's id alone.
    EXPECT_EQ(embers, makeEmbers(golden.seed));
    // Fatal on a mismatch, since the lookups by index below need the expected length.
    ASSERT_EQ(embers.size(), golden.count);
    for (const DiaryGoldenEmber& g : golden.embers) {
        const DiaryEmber& e = embers.at(g.index);
        // Times and positions come from floating-point arithmetic and get a tolerance; size,
        // flicker and brightness are picked from fixed choices and are compared exactly.
        EXPECT_NEAR(e.birth, g.birth, 1e-9) << g.index;
        EXPECT_NEAR(e.life, g.life, 1e-9) << g.index;
        EXPECT_NEAR(e.startX, g.startX, 1e-9) << g.index;
        EXPECT_EQ(e.color, g.color) << g.index;
        EXPECT_EQ(e.size, g.size) << g.index;
        EXPECT_EQ(e.flickers, g.flickers) << g.index;
        EXPECT_EQ(e.brightness, g.brightness) << g.index;
    }
    std::vector<std::size_t> twins;
    // Written as i + 1 < size rather than i < size − 1, which would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < embers.size(); ++i) {
        // Twins are recognised by having exactly the same birth time, so the comparison is
        // deliberately exact.
        if (embers[i].birth != embers[i + 1].birth) continue;
        twins.push_back(i);
        EXPECT_EQ(embers[i].color, Color::Accent::chartreuse);
        EXPECT_EQ(embers[i + 1].color, Color::Accent::indigo);
        // The second twin starts one ember width to the right of the first, so the pair sits edge
        // to edge.
        EXPECT_EQ(embers[i + 1].startX, embers[i].startX + embers[i].size);
        EXPECT_GE(embers[i].birth, 2.2);
        EXPECT_LT(embers[i].birth, 5.0);
    }
    EXPECT_EQ(twins, golden.twinsAt);
    EXPECT_EQ(embers.front().birth, 1.4);
    for (const DiaryEmber& e : embers) {
        EXPECT_LT(e.birth, 6.0);
        // Embers born from 5 s on are dimmed to 0.55 as the script runs out.
        EXPECT_EQ(e.brightness, e.birth >= 5 ? 0.55 : 1.0);
        EXPECT_LT(e.birth + e.life, 8.0);  // gone before the run ends
    }
    std::vector<DiaryGoldenSquare> squares;
    for (std::size_t i = 0; i < embers.size(); ++i) {
        // The ember's index is passed as well as the ember, because it decides the flicker's
        // phase. In both seeds ember 0 is missing at 3 s: for seed 1 it ends at 1.4 + 1.598 =
        // 2.998.
        if (const auto square = diaryEmberSquare(embers[i], i, 3.0, 40, 92)) {
            squares.push_back({i, square->x, square->y, square->size, square->opacity});
        }
    }
    // Fatal, because the loop below indexes both lists together.
    ASSERT_EQ(squares.size(), golden.at3s.size());
    for (std::size_t i = 0; i < squares.size(); ++i) {
        EXPECT_EQ(squares[i].index, golden.at3s[i].index);
        // Positions are snapped to whole units, so they can be compared exactly; only the opacity
        // keeps a fraction. For ember 1 of seed 1 the age is 1.131 of a life of 1.462, about 77.4
        // %, and the fade gives (1 − 0.774) / 0.4 ≈ 0.566.
        EXPECT_EQ(squares[i].x, golden.at3s[i].x);
        EXPECT_EQ(squares[i].y, golden.at3s[i].y);
        EXPECT_EQ(squares[i].size, golden.at3s[i].size);
        EXPECT_NEAR(squares[i].opacity, golden.at3s[i].opacity, 1e-9);
    }
}

// Computed apart from this code, from the generator's published definition.
INSTANTIATE_TEST_SUITE_P(
    Seeds, DiaryEmberScripts,
    ::testing::Values(
        DiaryGoldenScript{1, 17, {6, 9, 12},
                     {{0, 1.4, 1.598312702905, 4.898428637303, Color::Accent::scarlet, 2, true, 1.0},
                      {1, 1.869099490849, 1.46165686762, 1.096371837343, Color::Accent::terracotta, 2, false, 1.0},
                      {2, 2.321355236856, 1.653729825416, -4.514013991286, Color::Label::primary, 1, false, 1.0},
                      {16, 5.730329430381, 0.995558911762, -1.845959179112, Color::Accent::scarlet, 2, true, 0.55}},
                     {{1, 18, 43, 2, 0.5657216235161652}, {2, 15, 61, 1, 1.0}, {3, 21, 68, 2, 1.0}, {4, 18, 79, 2, 1.0}}},
        DiaryGoldenScript{2, 17, {3, 12},
                     {{0, 1.4, 1.59965987355, 0.99463604656, Color::Accent::terracotta, 2, true, 1.0},
                      {1, 1.859142394688, 1.435792651112, -0.646607551812, Color::Label::primary, 1, true, 1.0},
                      {16, 5.858888744613, 1.118573446702, 3.341898082559, Color::Accent::terracotta, 2, false, 0.55}},
                     {{1, 24, 43, 1, 0.5135404572018717}, {2, 19, 53, 2, 1.0}, {4, 22, 62, 2, 1.0}, {5, 20, 76, 2, 1.0}, {6, 15, 88, 1, 1.0}}}),
    [](const auto& info) { return "Seed" + std::to_string(info.param.seed); });

TEST(DiaryEmbers, FlickerTwinsAreNeverHiddenTogetherAndHalvesRoundAwayFromZero) {
    // No drift and no rise, so the ember stands still and only flicker, rounding and fading can
    // change the result.
    DiaryEmber ember{.birth = 0, .life = 10, .startX = 0, .driftAmplitude = 0, .driftFrequency = 0, .driftPhase = 0,
                     .riseSpeed = 0, .size = 1, .color = Color::Label::primary, .flickers = true, .brightness = 1};
    for (int frame = 0; frame < 60; ++frame) {
        // Samples the middle of each thirtieth of a second over two seconds, so rounding error
        // cannot tip a time into the neighbouring frame. The indices 4 and 5 stand for twins,
        // which are neighbours in the list.
        const double age = (frame + 0.5) / 30;
        EXPECT_TRUE(diaryEmberSquare(ember, 4, age, 40, 92) || diaryEmberSquare(ember, 5, age, 40, 92)) << frame;
    }
    ember.flickers = false;
    // x = 20 + 0 − 0.5 = 19.5 → 20; y = 90 − 0.5 = 89.5 → 90.
    EXPECT_EQ(diaryEmberSquare(ember, 0, 0, 40, 92), (DiaryEmberSquare{20, 90, 1, 1, Color::Label::primary}));
    // Distinguishes rounding away from zero from rounding half up, which would give −1.
    ember.startX = -21;  // x = −1.5 → −2
    EXPECT_EQ(diaryEmberSquare(ember, 0, 0, 40, 92)->x, -2);
    // A life includes its start but not its end: age 0 was visible above, while age 10 of 10 is
    // gone, like a time before birth.
    EXPECT_FALSE(diaryEmberSquare(ember, 0, 10, 40, 92));  // at the end of its life
    EXPECT_FALSE(diaryEmberSquare(ember, 0, -0.01, 40, 92));
    // The fade runs from 6 to 10 s of this life, so at 8 s the opacity is (10 − 8) / (10 − 6) =
    // 0.5.
    EXPECT_NEAR(diaryEmberSquare(ember, 0, 8, 40, 92)->opacity, 0.5, 1e-12);  // fade from 60 % of life
}

// --- The flame's states on a test clock ------------------------------------------

struct DiaryFlameFixture {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    int changes = 0;
    DiaryStreakFlameModel model;

    // The callback holds this fixture's address, so a fixture has to stay where it was built and
    // cannot be copied or moved.
    explicit DiaryFlameFixture(std::int64_t streak) : model(streak, [this] { ++changes; }, {main, clock}) {}
    // In steps of a millisecond at most, so a task woken on the way goes on
    // at the time it woke.
    void advance(concurrencykit::Clock::Duration by) {
        // Lets queued tasks reach their waits before time moves; otherwise a delay would be
        // counted from a later moment than the call that asked for it.
        main->runUntilIdle();
        while (by > concurrencykit::Clock::Duration::zero()) {
            // A run waits 0.55 s and then 7.45 s. In one jump of 9 s the second wait would begin
            // at 9 s and end far too late.
            const auto step = std::min<concurrencykit::Clock::Duration>(by, 1ms);
            clock->advance(step);
            main->runUntilIdle();
            by -= step;
        }
    }
    // Gives 0 when there is no run; the ids seen here start at 1.
    std::int64_t runId() const { return model.run() ? model.run()->id : 0; }
};

// Appearing is enough to start a run, even though the count has not grown. The run must last 8 s
// to the millisecond: still there at 7.999 s and gone at 8.
TEST(DiaryStreakFlame, FirstValueCelebratesWithoutChangingTheCount) {
    DiaryFlameFixture f(3);
    EXPECT_EQ(f.model.displayedStreak(), 3);
    f.model.appear(false);
    EXPECT_EQ(f.model.shownStreak(), 3);
    EXPECT_EQ(f.runId(), 1);
    // The run's id is also the seed of its embers.
    EXPECT_EQ(f.model.run()->embers, makeEmbers(1));
    f.advance(2s);
    EXPECT_DOUBLE_EQ(f.model.elapsed(), 2.0);
    f.advance(5999ms);
    EXPECT_EQ(f.runId(), 1);
    f.advance(1ms);
    EXPECT_FALSE(f.model.run());  // 0.55 s + 7.45 s
    EXPECT_EQ(f.model.displayedStreak(), 3);
}

TEST(DiaryStreakFlame, GrowthRollsAfterTheDelay) {
    DiaryFlameFixture f(3);
    f.model.appear(false);
    // Longer than the first run's 8 s, so the growth below starts from a quiet flame.
    f.advance(9s);
    ASSERT_FALSE(f.model.run());
    f.model.setStreak(4);
    EXPECT_EQ(f.runId(), 1);  // ids restart at 1 after a run ended
    // The new value is known at once, but the displayed count keeps the old one until 550 ms have
    // passed.
    EXPECT_EQ(f.model.displayedStreak(), 3);
    f.advance(549ms);
    EXPECT_EQ(f.model.displayedStreak(), 3);
    f.advance(1ms);
    EXPECT_EQ(f.model.displayedStreak(), 4);
    EXPECT_EQ(f.model.rollFrom(), 3);
    EXPECT_EQ(f.model.rollProgress(), 0);
    f.advance(150ms);
    // The roll takes 300 ms, so 150 ms is halfway.
    EXPECT_NEAR(f.model.rollProgress(), 0.5, 1e-6);
    f.advance(150ms);
    EXPECT_EQ(f.model.rollProgress(), 1);
}

TEST(DiaryStreakFlame, GrowingTwiceStartsTheNextRunAndADropCuts) {
    DiaryFlameFixture f(3);
    f.model.appear(false);
    f.advance(1s);
    f.model.setStreak(4);
    // Run 1 is still going after 1 s, so the id counts on to 2 instead of starting over, and the
    // embers change with it.
    EXPECT_EQ(f.runId(), 2);
    EXPECT_EQ(f.model.run()->embers, makeEmbers(2));
    EXPECT_EQ(f.model.elapsed(), 0);  // the new script starts from its own start
    f.advance(300ms);
    f.model.setStreak(5);
    EXPECT_EQ(f.runId(), 3);
    f.advance(549ms);
    // Run 2's own delay would have ended 250 ms into this step. The count still being 3 shows that
    // its roll was cancelled, not merely delayed.
    EXPECT_EQ(f.model.displayedStreak(), 3);
    f.advance(1ms);
    EXPECT_EQ(f.model.displayedStreak(), 5);  // straight to the newest value
    // A falling streak ends the run and shows the new count immediately.
    f.model.setStreak(2);
    EXPECT_FALSE(f.model.run());
    EXPECT_EQ(f.model.displayedStreak(), 2);
    EXPECT_EQ(f.model.rollProgress(), 1);  // no animation
    // Long enough for a leftover task to fire; none may bring back an older count.
    f.advance(10s);
    EXPECT_EQ(f.model.displayedStreak(), 2);
    f.model.setStreak(2);
    EXPECT_FALSE(f.model.run());  // equal values do nothing
}

TEST(DiaryStreakFlame, ReduceMotionSetsTheCountDirectly) {
    DiaryFlameFixture f(3);
    f.model.appear(true);
    EXPECT_FALSE(f.model.run());
    // Under reduced motion growth starts no run, so there is no delay to wait for.
    f.model.setStreak(4);
    EXPECT_EQ(f.model.displayedStreak(), 4);
    EXPECT_FALSE(f.model.run());

    DiaryFlameFixture g(3);
    g.model.appear(false);
    g.model.setStreak(6);
    g.advance(100ms);
    // Turning the setting on in mid-run, before the roll at 550 ms, ends the run and jumps to the
    // newest count.
    g.model.setReduceMotion(true);
    EXPECT_FALSE(g.model.run());
    EXPECT_EQ(g.model.displayedStreak(), 6);
    // Turning it off again must not revive the ended run.
    g.model.setReduceMotion(false);
    g.advance(10s);
    EXPECT_EQ(g.model.displayedStreak(), 6);
    EXPECT_FALSE(g.model.run());
}

TEST(DiaryStreakFlame, LeavingTheScreenStopsTheTaskAndReturningRestartsIt) {
    DiaryFlameFixture f(3);
    f.model.appear(false);
    f.model.setStreak(4);
    f.advance(200ms);
    // Only the waiting task stops. The run stays, even past its 8 s, because that task is what
    // rolls the count and ends the run.
    f.model.disappear();
    f.advance(10s);
    EXPECT_EQ(f.model.displayedStreak(), 3);  // the roll never came
    EXPECT_EQ(f.runId(), 2);
    f.model.appear(false);
    // 0.2 s before leaving plus 10 s away: elapsed time is measured from the run's start on the
    // clock, not from the return.
    EXPECT_NEAR(f.model.elapsed(), 10.2, 1e-9);  // embers keep the run's own start
    // The delay is given its full 550 ms again after the return, and then the missed roll arrives.
    f.advance(550ms);
    EXPECT_EQ(f.model.displayedStreak(), 4);
}

}  // namespace
}  // namespace lumora::ui
