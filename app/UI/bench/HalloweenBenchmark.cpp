// One frame of the seasonal banner's back at 386 x 76 points and scale 2:
// the shadow, the running glow (clipped to the banner's pill) and a ray burst
// in flight, within 2 ms (under 6 % of a core at 30 frames a second); the
// whole banner's back (shadow, glow, five emitters at their steady rate, two
// bats) within 3 ms; advancing the emitters one frame within 50 µs.
// Run pinned to one core: taskset -c 3 UISeasonalBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "UI/Seasonal/HalloweenLayers.h"
#include "UI/Seasonal/HalloweenParticles.h"
#include "UIComponents/widgets/LayerPainter.h"

namespace {

namespace layers = lumora::uicomponents::layers;
using namespace lumora::ui;

// The shadow and the running glow of the large banner, clipped to its pill.
struct BannerBack {
    std::shared_ptr<HalloweenBannerShadow> shadow = HalloweenBannerShadow::make();
    std::shared_ptr<HalloweenBannerGlow> glow = HalloweenBannerGlow::make();
    BannerBack() {
        shadow->layout({{0, 0}, {386, 76}});
        shadow->update(38);
        glow->layout({{0, 0}, {386, 76}});
        glow->layer()->model.masksToBounds = true;
        glow->layer()->model.cornerRadius = 38;
        glow->update(false);
        glow->setScreenState(true, 2);
    }
    void paint(QPainter& painter, double at) const {
        layers::paintPresentation(painter, shadow->layer()->presentation(at), 2);
        layers::paintPresentation(painter, glow->layer()->presentation(at), 2);
    }
};

void BM_BannerBackFrame(benchmark::State& state) {
    const BannerBack back;
    auto rays = HalloweenRays::make();
    rays->setScreenState(true, 2);
    rays->setOrigin({230, -30});
    rays->setBurstCount(0);
    rays->setBurstCount(1);
    const double start = layers::currentMediaTime();

    QImage frame(772, 152, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    double time = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        const double at = start + 0.1 + time;  // the burst stays in flight
        back.paint(painter, at);
        layers::paintPresentation(painter, rays->layer()->presentation(at), 2);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        time = time > 0.6 ? 0 : time + 1.0 / 30;
    }
}
BENCHMARK(BM_BannerBackFrame)->Unit(benchmark::kMillisecond);

std::shared_ptr<HalloweenBannerParticles> steadyParticles() {
    auto particles = HalloweenBannerParticles::make();
    particles->update({38, {16, 16}, 44}, false);
    particles->layout({{0, 0}, {386, 76}});
    particles->setScreenState(true, 2);
    return particles;
}

void BM_WholeBannerFrame(benchmark::State& state) {
    const BannerBack back;
    auto particles = steadyParticles();
    const double start = layers::currentMediaTime() + 10;  // embers at their steady count
    QImage frame(772, 152, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    double time = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        const double at = start + time;
        back.paint(painter, at);
        layers::paintPresentation(painter, particles->layer()->presentation(at), 2);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        time += 1.0 / 30;
    }
}
BENCHMARK(BM_WholeBannerFrame)->Unit(benchmark::kMillisecond);

// The particles and bats of one frame, sampled (what the painter is handed).
void BM_AdvanceEmittersOneFrame(benchmark::State& state) {
    auto particles = steadyParticles();
    double at = layers::currentMediaTime() + 10;
    for (auto _ : state) {
        auto tree = particles->layer()->presentation(at);
        benchmark::DoNotOptimize(tree);
        at += 1.0 / 30;
    }
}
BENCHMARK(BM_AdvanceEmittersOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
