// The meter on one core: 1 s of 16 kHz audio in 10 ms buffers within 2 ms
// (500 x real time). One warm-glow frame at 1920 x 1080 within 8 ms.
// Run pinned to one core: taskset -c 3 WarmGlowBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

#include "EffectsCore/PainterRegistry.h"
#include "WarmGlowEffect/WarmGlowIntensity.h"
#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"

namespace {

void BM_WarmGlowOneSecondAt16kHz(benchmark::State& state) {
    lumora::warmgloweffect::WarmGlowIntensity meter({0.6F, 0.5F, 0.18F, 16000});
    std::vector<float> second(16000);
    for (std::size_t n = 0; n < second.size(); ++n) second[n] = 0.3F * std::sin(0.17F * static_cast<float>(n));
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < second.size(); offset += 160) {
            benchmark::DoNotOptimize(meter.process(second.data() + offset, 160, 16000));
        }
    }
}
BENCHMARK(BM_WarmGlowOneSecondAt16kHz)->Unit(benchmark::kMillisecond);

void BM_WarmGlowFrame(benchmark::State& state) {
    lumora::warmgloweffect::registerPainters();
    auto* paint = lumora::effectscore::findPainter<lumora::warmgloweffect::WarmGlowPainter>("warmGlow");
    QImage frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_ARGB32_Premultiplied);
    float time = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        paint(painter, QRectF(frame.rect()), QSizeF(frame.size()), time, time * 2, 0.6F);
        painter.end();
        time += 0.16F;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_WarmGlowFrame)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
