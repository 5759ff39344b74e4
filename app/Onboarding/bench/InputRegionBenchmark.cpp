// The overlay's input region is rebuilt on every move of the onboarding
// window (60 times a second while dragging): the illustration's opaque
// region less the window's rectangle must take well under 2 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Onboarding/AlphaHitMask.h"

namespace {

using lumora::onboarding::AlphaHitMask;
using lumora::onboarding::MaskRect;

// An 861 × 696 mask shaped like the illustration: two round figures at the
// lower corners and scattered dots, soft edges included.
AlphaHitMask illustration() {
    const int width = 861;
    const int height = 696;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height, 0);
    const auto blob = [&](double cx, double cy, double r) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                if (d < r) alpha[static_cast<std::size_t>(y) * width + x] = d > r - 3 ? 40 : 255;
            }
        }
    };
    blob(125, 560, 140);
    blob(760, 550, 150);
    for (int i = 0; i < 40; ++i) blob(20 + (i * 97) % 820, 20 + (i * 53) % 650, 5);
    return *AlphaHitMask::make(width, height, std::move(alpha));
}

void InputRegionOfTheMaskLessTheWindow(benchmark::State& state) {
    const AlphaHitMask mask = illustration();
    const std::vector<MaskRect> opaque = mask.opaqueRegion();
    int shift = 0;
    for (auto _ : state) {
        const MaskRect window{31 + shift % 5, 0, 720, 525};
        std::vector<MaskRect> region = lumora::onboarding::subtract(opaque, window);
        benchmark::DoNotOptimize(region.data());
        ++shift;
    }
    state.counters["rectangles"] = static_cast<double>(opaque.size());
}
BENCHMARK(InputRegionOfTheMaskLessTheWindow)->Unit(benchmark::kMicrosecond);

void OpaqueRegionOnce(benchmark::State& state) {
    const AlphaHitMask mask = illustration();
    for (auto _ : state) {
        std::vector<MaskRect> region = mask.opaqueRegion();
        benchmark::DoNotOptimize(region.data());
    }
}
BENCHMARK(OpaqueRegionOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
