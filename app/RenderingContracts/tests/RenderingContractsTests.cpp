/*
 * Pins down the JSON text and the log text that the rendering contracts produce, and what they
 * accept when decoding. Encoding tests compare exact strings where member order matters and parsed
 * values where it does not. Decoding tests run tables of good and bad input, with the failing
 * case's name or text added to the message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingContracts/GenerationSettings.h"
#include "RenderingContracts/LaunchConfig.h"
#include "RenderingContracts/RenderingEvent.h"
#include "RenderingContracts/RenderingValues.h"
#include "RenderingContracts/SceneVisualState.h"

namespace lumora::renderingcontracts {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Goes through ordered_json because plain json would sort the members by key and hide their
// written order.
std::string text(const GenerationSettings& settings) { return platform::encodeJSONText(ordered_json(settings)); }

TEST(GenerationSettingsTest, MembersAreWrittenInTheirDeclaredOrder) {
    EXPECT_EQ(text(GenerationSettings{}),
              R"({"denoiseStepsBody":4,"denoiseStepsFace":4,"animationStyle":0,"faceAnimationStyle":0})");
    // Filled by position: steps 8 and 2, styles 7 and 23, a body mix, no face mix, seed 5. The
    // body mix displaces style 7, the face keeps 23, and the seed leaves no trace.
    const GenerationSettings mixed{8, 2, 7, 23, {{1, 0.5f}, {2, 0.5f}}, {}, 5};
    EXPECT_EQ(text(mixed), R"({"denoiseStepsBody":8,"denoiseStepsFace":2,)"
                           R"("animationStyle":[{"style":1,"weight":0.5},{"style":2,"weight":0.5}],"faceAnimationStyle":23})");
}

TEST(GenerationSettingsTest, AMixOfTwoOrMoreReplacesTheStyleIndex) {
    struct Case {
        const char* name;
        std::vector<StyleWeight> bodyMix;
        std::vector<StyleWeight> faceMix;
        json animationStyle;
        json faceAnimationStyle;
    };
    // Covers mixes of zero, one, two and three entries. Weights such as 0.25 and 0.5 are exact in
    // binary, so the floats compare equal to the parsed numbers.
    const Case cases[] = {
        {"no mix", {}, {}, 7, 23},
        {"one entry is dropped for the index", {{3, 1.0f}}, {{5, 1.0f}}, 7, 23},
        {"two body entries", {{1, 0.5f}, {2, 0.5f}}, {}, json::parse(R"([{"style":1,"weight":0.5},{"style":2,"weight":0.5}])"), 23},
        {"three face entries", {}, {{1, 0.25f}, {2, 0.25f}, {3, 0.5f}}, 7,
         json::parse(R"([{"style":1,"weight":0.25},{"style":2,"weight":0.25},{"style":3,"weight":0.5}])")},
    };
    for (const auto& c : cases) {
        GenerationSettings settings{4, 4, 7, 23, c.bodyMix, c.faceMix, std::nullopt};
        // Converting to plain json makes the comparisons below independent of member order.
        const json encoded = ordered_json(settings);
        EXPECT_EQ(encoded["animationStyle"], c.animationStyle) << c.name;
        EXPECT_EQ(encoded["faceAnimationStyle"], c.faceAnimationStyle) << c.name;
        EXPECT_EQ(encoded.size(), 4u) << c.name;
        // The seed alone changes here, so any difference in the second encoding would come from
        // it.
        settings.seed = -99;
        EXPECT_EQ(json(ordered_json(settings)), encoded) << c.name << ": the seed is never written";
    }
}

// The smallest launch configuration: it hands back whatever JSON a test puts in it.
struct Record final : LaunchConfig {
    ordered_json value;
    ordered_json toJSON() const override { return value; }
};

TEST(LaunchConfigTest, EncodedIsCompactTextWithEscapedSlashesAndNoKeySorting) {
    Record record;
    // "path" comes before "n" on purpose: sorting by key would swap them and fail the comparison.
    record.value = {{"path", "a/b"}, {"n", 1}};
    EXPECT_EQ(record.encoded(), R"({"path":"a\/b","n":1})");
}

TEST(LaunchConfigTest, ANonFiniteFloatFailsTheWholeEncoding) {
    Record record;
    // The JSON value can hold a NaN, so the failure comes from encoding it. The library's own dump
    // would write null instead of throwing.
    record.value = {{"alpha", std::nan("")}};
    EXPECT_THROW(record.encoded(), platform::JSONEncodingError);
}

TEST(SceneVisualStateTest, ReadsRequiredMembersAndAnOptionalOutfit) {
    struct Case {
        const char* text;
        std::optional<std::string> outfitId;
    };
    // The outfit is absent, then null, then text. The last case also shows that an escaped slash
    // is unescaped and that the unknown member "x" is ignored.
    const Case cases[] = {
        {R"({"activeBodyAnimationStates":["idle"],"activeAnimatorEffects":[],"isSpeaking":true})", std::nullopt},
        {R"({"activeBodyAnimationStates":["idle"],"activeAnimatorEffects":[],"isSpeaking":true,"outfitId":null})",
         std::nullopt},
        {R"({"activeBodyAnimationStates":["idle"],"activeAnimatorEffects":[],"isSpeaking":true,"outfitId":"o\/1","x":1})",
         "o/1"},
    };
    for (const auto& c : cases) {
        const SceneVisualState state = SceneVisualState::fromJSON(c.text);
        EXPECT_EQ(state.activeBodyAnimationStates, std::vector<std::string>{"idle"}) << c.text;
        EXPECT_TRUE(state.activeAnimatorEffects.empty()) << c.text;
        EXPECT_TRUE(state.isSpeaking) << c.text;
        EXPECT_EQ(state.outfitId, c.outfitId) << c.text;
    }
}

TEST(SceneVisualStateTest, RejectsMissingOrMistypedMembers) {
    // In turn: empty text, text that is not JSON, a wrong top-level type, a missing "isSpeaking",
    // a number where a boolean belongs, a number inside the string list, a missing list, and a
    // numeric outfit. The last shows that an optional member may be left out but not mistyped.
    const char* bad[] = {
        "",
        "not json",
        "[]",
        R"({"activeBodyAnimationStates":[],"activeAnimatorEffects":[]})",
        R"({"activeBodyAnimationStates":[],"activeAnimatorEffects":[],"isSpeaking":1})",
        R"({"activeBodyAnimationStates":[1],"activeAnimatorEffects":[],"isSpeaking":false})",
        R"({"activeAnimatorEffects":[],"isSpeaking":false})",
        R"({"activeBodyAnimationStates":[],"activeAnimatorEffects":[],"isSpeaking":false,"outfitId":3})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(SceneVisualState::fromJSON(text), platform::DecodingError) << text;
    }
}

// Checks both ends of the range, 0 and 5, and their nearest outside neighbours, -1 and 6, which an
// off-by-one bound would let through.
TEST(AnimationCommandTypeTest, RawValuesAreThePositions) {
    EXPECT_EQ(animationCommandTypeFromRawValue(0), AnimationCommandType::HELLO);
    EXPECT_EQ(animationCommandTypeFromRawValue(5), AnimationCommandType::LISTEN_VIBE_LOOP);
    EXPECT_EQ(rawValue(AnimationCommandType::DANCE_SLOW), 3);
    EXPECT_EQ(animationCommandTypeFromRawValue(6), std::nullopt);
    EXPECT_EQ(animationCommandTypeFromRawValue(-1), std::nullopt);
}

TEST(RenderingEventTest, DescriptionsNameTheCaseButNotTheAudio) {
    EXPECT_EQ(describe(renderingevent::CharacterLoadingFailed{"9", "missing"}), "characterLoadingFailed(9, missing)");
    // Two samples are reported as a count, and the flag adds ", first"; neither 0.5 nor 0.25
    // appears in the text.
    EXPECT_EQ(describe(renderingevent::InferenceAudioReady{{0.5f, 0.25f}, true}), "inferenceAudioReady(2 samples, first)");
    EXPECT_EQ(describe(renderingevent::OutfitChanged{"h1", OutfitType::hair}), "outfitChanged(h1, hair)");
    EXPECT_EQ(describe(renderingevent::EngineLoaded{}), "engineLoaded");
}

}  // namespace
}  // namespace lumora::renderingcontracts
