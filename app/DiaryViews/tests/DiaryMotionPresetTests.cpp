/*
 * Checks how diary motion timelines are loaded and decoded. The first test goes through the
 * compiled-in presets by emotion and looks at the shared timeline and its read counter. The
 * decoding tests hand JSON text and a list of required layer names straight to
 * decodeDiaryMotionPreset, from a table of accepted and rejected texts. The last test pins down
 * the type and message of the exception for an absent layer.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/JSONCoding.h"
#include "DiaryViews/DiaryHeroMotionTimeline.h"
#include "DiaryViews/DiaryResources.h"

namespace lumora::ui {
namespace {

using characterdiary::DiaryEmotion;

// Every shipped file decodes with its required layers; a faulty build fails here.
TEST(DiaryMotionPresets, EachCompiledInFileLoadsOnceWithItsLayers) {
    for (const DiaryMotionPreset& preset : diaryMotionPresets()) {
        SCOPED_TRACE(std::string(preset.resourceName));
        // One slot per thread, sized before any thread starts: the threads hold references into
        // the vector, so it must not grow while they run. Each writes its own slot, which needs no
        // lock, and the joins come before the first read.
        std::vector<const DiaryHeroMotionTimeline*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (auto& slot : seen) threads.emplace_back([&] { slot = DiaryHeroMotionTimeline::timeline(preset.emotion); });
        for (auto& thread : threads) thread.join();
        ASSERT_NE(seen[0], nullptr);
        for (const auto* timeline : seen) EXPECT_EQ(timeline, seen[0]);
        EXPECT_EQ(DiaryHeroMotionTimeline::timeline(preset.emotion), seen[0]);
        // Five lookups have been made by now, four of them from competing threads, yet the
        // resource was read once.
        EXPECT_EQ(diaryMotionResourceReads(preset.emotion), 1u);
        EXPECT_GT(seen[0]->duration, 0);
        for (std::string_view layer : preset.requiredLayers) EXPECT_TRUE(seen[0]->layers.contains(std::string(layer))) << layer;
    }
    EXPECT_EQ(diaryMotionPreset(DiaryEmotion::wow).resourceName, "diary-wow");
    EXPECT_FALSE(diaryResource("Motion/diary-none.json").has_value());
}

struct DecodeCase {
    const char* name;
    const char* text;
    bool accepted;
};

class DiaryMotionDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DiaryMotionDecoding, RequiredLayersAndStrictTypes) {
    const DecodeCase& c = GetParam();
    const std::vector<std::string_view> required{"heartLarge", "heartSmall"};
    if (c.accepted) {
        const DiaryHeroMotionTimeline timeline = decodeDiaryMotionPreset(c.text, required);
        EXPECT_TRUE(timeline.layers.contains("heartLarge"));
        // Both accepted texts give heartLarge an empty tracks array, so a new accepted case must
        // do the same to pass.
        EXPECT_EQ(timeline.layers.at("heartLarge").tracks.size(), 0u);
    } else {
        EXPECT_ANY_THROW(decodeDiaryMotionPreset(c.text, required));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiaryMotionDecoding,
    ::testing::Values(
        DecodeCase{"RequiredAndMore",
                   R"({"duration": 1, "layers": {"extra": {"tracks": []}, "heartSmall": {"tracks": []}, "heartLarge": {"delay": 0.1, "tracks": []}}, "other": 3})",
                   true},
        DecodeCase{"OrderIrrelevant", R"({"layers": {"heartSmall": {"tracks": []}, "heartLarge": {"tracks": []}}, "duration": 0.5})", true},
        DecodeCase{"MissingLayer", R"({"duration": 1, "layers": {"heartLarge": {"tracks": []}}})", false},
        DecodeCase{"LayersAnArray", R"({"duration": 1, "layers": [{"heartLarge": {}}, {"heartSmall": {}}]})", false},
        DecodeCase{"LayerNotAnObject", R"({"duration": 1, "layers": {"heartLarge": 1, "heartSmall": {}}})", false},
        DecodeCase{"NoDuration", R"({"layers": {"heartLarge": {}, "heartSmall": {}}})", false},
        DecodeCase{"DurationAText", R"({"duration": "1", "layers": {"heartLarge": {}, "heartSmall": {}}})", false},
        DecodeCase{"NotJSON", R"({"duration": 1, "layers": )", false},
        DecodeCase{"NotAnObject", R"([1, 2])", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiaryMotionDecoding, AMissingLayerIsNamed) {
    try {
        // The layers object is present but empty, so the required tear layer is what is absent. An
        // exception of another type than std::invalid_argument escapes the catch and fails the
        // test.
        decodeDiaryMotionPreset(R"({"duration": 1, "layers": {}})", {"tear"});
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("tear"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumora::ui
