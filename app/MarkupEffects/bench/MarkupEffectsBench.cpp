// The marks of one diary page: making 20 mixed drawings (lasso masks
// included), and drawing them at progress 0.5 into a 600 × 400 premultiplied
// image, as every frame of a draw-in does. Goals: at most 1 ms to make, at
// most 2 ms to draw, so a 60 Hz draw-in stays under 15 % of a core. Run on
// one core: taskset -c N MarkupEffectsBench.
#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "MarkupEffects/MarkEffects.h"

namespace lumora::markupeffects {
namespace {

struct Mark {
    const DrawingProcessor* effect;
    std::vector<QRectF> rects;
    QColor color;
    std::uint64_t seed;
};

std::vector<Mark> pageOfMarks() {
    static const BackgroundEffect background;
    static const MarkerEffect marker;
    static const SelectionEffect selection;
    static const UnderlineEffect underline;
    const std::array<const DrawingProcessor*, 4> effects = {&background, &marker, &selection, &underline};
    const std::array<QColor, 4> colours = {QColor(80, 140, 255, 110), QColor(255, 20, 147, 85), Qt::white,
                                           QColor(255, 20, 147)};
    std::vector<Mark> marks;
    for (int i = 0; i < 20; ++i) {
        const double x = 30 + (i % 2) * 290;
        const double y = 16 + (i / 2) * 38;
        std::vector<QRectF> rects = {QRectF(x, y, 120 + (i % 3) * 20, 17)};
        if (i % 5 == 0) rects.push_back(QRectF(x + rects[0].width(), y, 60, 17));  // a span over a style change
        marks.push_back({effects[i % 4], std::move(rects), colours[i % 4], 0x9e3779b97f4a7c15ULL * (i + 1)});
    }
    return marks;
}

std::vector<Drawing> make(const std::vector<Mark>& marks) {
    std::vector<Drawing> drawings;
    drawings.reserve(marks.size());
    for (const Mark& mark : marks) drawings.push_back(mark.effect->makeDrawing(mark.rects, mark.color, mark.seed));
    return drawings;
}

void MakeTwentyMarks(benchmark::State& state) {
    const std::vector<Mark> marks = pageOfMarks();
    for (auto _ : state) {
        std::vector<Drawing> drawings = make(marks);
        benchmark::DoNotOptimize(drawings.data());
    }
}
BENCHMARK(MakeTwentyMarks)->Unit(benchmark::kMicrosecond);

void DrawTwentyMarksAtHalf(benchmark::State& state) {
    const std::vector<Drawing> drawings = make(pageOfMarks());
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const Drawing& drawing : drawings) drawing.draw(painter, 0.5, 1);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawTwentyMarksAtHalf)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumora::markupeffects
BENCHMARK_MAIN();
