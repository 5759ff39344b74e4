// One glow frame on one core: 400 x 300 (the half-size canvas of an 800 x 600
// backdrop) within 4 ms, 960 x 540 (a full-HD screen's) within 10 ms, so a
// full-screen backdrop at 30 frames a second stays under a third of a core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "UI/GlowPattern.h"

namespace {

void BM_GlowFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(width) * height);
    float time = 0;
    for (auto _ : state) {
        lumora::ui::renderGlowPattern(canvas.data(), width, height, width, time);
        time += 1.0F / 30;
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_GlowFrame)->Args({400, 300})->Args({960, 540})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
