// The motion's and the embers' per-frame sampling never allocates.

#include <gtest/gtest.h>

#include "AudioEngineCore/testing/AllocationCounter.h"
#include "DiaryViews/DiaryHeroMotionTimeline.h"
#include "DiaryViews/DiaryStreakFlame.h"

namespace lumora::ui {
namespace {

using audioenginecore::testing::allocationsDuring;

TEST(DiaryHeroAllocationTest, SamplingLayersAndEmbersDoesNotAllocate) {
    // The layers and embers are gathered before counting starts, because growing this vector
    // allocates too.
    std::vector<const DiaryHeroMotionLayer*> layers;
    for (const DiaryMotionPreset& preset : diaryMotionPresets()) {
        const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(preset.emotion);
        ASSERT_NE(timeline, nullptr);
        for (std::string_view name : preset.requiredLayers) layers.push_back(timeline->layer(name));
    }
    const std::vector<DiaryEmber> embers = makeEmbers(1);
    double sum = 0;
    EXPECT_EQ(allocationsDuring([&] {
                  // Starting at −0.5 also samples the time before the motion begins, while time +
                  // 2 gives the embers 1.5 up to 5 s, when their script is under way.
                  for (double time = -0.5; time < 3; time += 1.0 / 60) {
                      for (const DiaryHeroMotionLayer* layer : layers) sum += layer->transform(time).opacity;
                      for (std::size_t i = 0; i < embers.size(); ++i) {
                          if (const auto square = diaryEmberSquare(embers[i], i, time + 2, 40, 92)) sum += square->x;
                      }
                  }
              }),
              0);
    // Reading the sum keeps the sampling from being optimised away, and a positive value shows
    // that something visible was sampled.
    EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace lumora::ui
