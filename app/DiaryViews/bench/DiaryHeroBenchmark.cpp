// The diary hero motion's per-frame work: one layer's transform (seven track
// look-ups and a keyframe walk, run per frame per view) within 2 µs and with
// no allocation (the allocation test checks that).
// Run pinned to one core: taskset -c 3 DiaryViewsBenchmark

#include <benchmark/benchmark.h>

#include "DiaryViews/DiaryHeroMotionTimeline.h"

namespace {

using namespace lumora::ui;

void BM_DiaryLayerTransform(benchmark::State& state) {
    // The rage layer: the most keyframes of the shipped timelines.
    const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(lumora::characterdiary::DiaryEmotion::rage);
    const DiaryHeroMotionLayer& layer = *timeline->layer("rage");
    double time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(layer.transform(time));
        time += 1.0 / 60;
        if (time > timeline->duration) time = 0;
    }
}
BENCHMARK(BM_DiaryLayerTransform)->Unit(benchmark::kNanosecond);

}  // namespace
