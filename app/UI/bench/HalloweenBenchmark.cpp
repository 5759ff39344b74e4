// One frame of the seasonal banner's back at 386 x 76 points and scale 2:
// the shadow, the running glow (clipped to the banner's pill) and a ray burst
// in flight, within 2 ms (under 6 % of a core at 30 frames a second).
// Run pinned to one core: taskset -c 3 UISeasonalBenchmark

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "UI/Seasonal/HalloweenLayers.h"
#include "UIComponents/widgets/LayerPainter.h"

namespace {

namespace layers = lumora::uicomponents::layers;
using namespace lumora::ui;

void BM_BannerBackFrame(benchmark::State& state) {
    auto shadow = HalloweenBannerShadow::make();
    shadow->layout({{0, 0}, {386, 76}});
    shadow->update(38);
    auto glow = HalloweenBannerGlow::make();
    glow->layout({{0, 0}, {386, 76}});
    glow->layer()->model.masksToBounds = true;
    glow->layer()->model.cornerRadius = 38;
    glow->update(false);
    glow->setScreenState(true, 2);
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
        layers::paintPresentation(painter, shadow->layer()->presentation(at), 2);
        layers::paintPresentation(painter, glow->layer()->presentation(at), 2);
        layers::paintPresentation(painter, rays->layer()->presentation(at), 2);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        time = time > 0.6 ? 0 : time + 1.0 / 30;
    }
}
BENCHMARK(BM_BannerBackFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
