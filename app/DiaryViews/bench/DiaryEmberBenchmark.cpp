// One frame of the streak flame's ember field in the densest second of the
// celebration (4.5 s to 5.5 s of the run, frames a sixtieth apart), painted
// at a device pixel ratio of 2, within 0.5 ms.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "DiaryViews/widgets/DiaryStatsViews.h"

namespace {

using namespace lumora::ui;

void DiaryEmberFieldFrame(benchmark::State& state) {
    const std::vector<DiaryEmber> embers = makeEmbers(1);
    QImage image(80, 184, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    int frame = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        DiaryStreakFlameView::paintEmbers(painter, embers, 4.5 + (frame++ % 60) / 60.0, QPointF(0, 0));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DiaryEmberFieldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
