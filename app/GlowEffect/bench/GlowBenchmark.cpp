// The follower at 48 kHz: at least 5,000 x real time (1 s of audio within
// 0.2 ms). One edge-glow frame at 1280 x 800 within 4 ms, so 30 frames a
// second stay under 12 % of a core.
// Run pinned to one core: taskset -c 3 GlowBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

#include "EffectsCore/PainterRegistry.h"
#include "GlowEffect/GlowIntensity.h"
#include "GlowEffect/widgets/GlowCanvas.h"

namespace {

void BM_GlowIntensityOneSecondAt48kHz(benchmark::State& state) {
    lumora::gloweffect::GlowIntensity glow({0.05F, 0.3F});
    std::vector<float> second(48000);
    for (std::size_t n = 0; n < second.size(); ++n) second[n] = 0.3F * std::sin(0.05F * static_cast<float>(n));
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < second.size(); offset += 480) {
            benchmark::DoNotOptimize(glow.process(second.data() + offset, 480, 48000));
        }
    }
}
BENCHMARK(BM_GlowIntensityOneSecondAt48kHz)->Unit(benchmark::kMicrosecond);

void BM_EdgeGlowFrame(benchmark::State& state) {
    using namespace lumora::gloweffect;
    registerPainters();
    auto* paint = lumora::effectscore::findPainter<EdgeGlowPainter>("edgeGlow");
    std::vector<QColor> colors;
    std::vector<float> locations;
    for (const auto& stop : GlowConfiguration::defaultStops()) {
        colors.push_back(stop.color);
        locations.push_back(static_cast<float>(stop.location));
    }
    QImage frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_ARGB32_Premultiplied);
    float time = 0;
    const float intensity = static_cast<float>(state.range(2)) / 100;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        paint(painter, QRectF(frame.rect()), QSizeF(frame.size()), time, time, intensity, 0, 1.5707963F, 8, 1.5F, 7,
              0.25F, 1, 1.3F, colors, locations);
        painter.end();
        time += 1.0F / 30;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
// At rest and at full intensity (the widest band).
BENCHMARK(BM_EdgeGlowFrame)->Args({1280, 800, 0})->Args({1280, 800, 100})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
