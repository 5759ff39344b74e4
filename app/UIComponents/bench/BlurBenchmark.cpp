// The kit's blur on a locked diary card at scale 2 (918 x 600 pixels) at
// radius 20: it must stay within 8 ms, as the card is blurred once per size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "UIComponents/BoxBlur.h"

namespace {

void BM_BlurDiaryCard(benchmark::State& state) {
    constexpr int width = 918;
    constexpr int height = 600;
    std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t alpha = 255;
            source[static_cast<std::size_t>(y) * width + x] = (alpha << 24) | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
        }
    }
    std::vector<std::uint32_t> pixels;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = source;
        state.ResumeTiming();
        lumora::uicomponents::boxBlur(pixels.data(), width, height, width, 20);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_BlurDiaryCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
