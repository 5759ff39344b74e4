// The diary entry card, painted off screen at 360 points wide: a locked card
// whose blurred content is cached (the blur itself, once per entry and size,
// is the kit's blur benchmark) within 1 ms; laying out and painting an open
// regular card with a 1 KiB body within 4 ms.
// Run pinned to one core: taskset -c 3 DiaryViewsWidgetsBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "Foundation/ISO8601.h"
#include "MarkupParser/Parser.h"
#include "DiaryViews/widgets/DiaryCardView.h"

namespace {

using lumora::characterdiary::DiaryEntry;
using namespace lumora::ui;

DiaryEntry benchEntry(DiaryEntry::Access access) {
    lumora::markupparser::Parser parser;
    std::string body;
    while (body.size() < 1024) {
        body += "We walked by the <span class=\"mark-marker\">river</span> until the light went amber, and the bread "
                "was gone long before the bridge. ";
    }
    return DiaryEntry{"bench",
                      *lumora::platform::parseISO8601DateTime("2025-03-04T18:00:00Z"),
                      parser.parse("A walk by the <span class=\"mark-underline\">river</span>"),
                      parser.parse(body),
                      std::nullopt,
                      std::nullopt,
                      access};
}

void render(QWidget& widget, QImage& image) {
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

void DiaryLockedCardCachedPaint(benchmark::State& state) {
    DiaryCardView card(benchEntry(DiaryEntry::Access::locked), "Ivy", false, DiaryCardView::Style::regular, {}, {});
    card.resize(360, card.heightForWidth(360));
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    render(card, image);  // the one blur
    for (auto _ : state) {
        render(card, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["blurs"] = card.lockedContentBlurs();
}
BENCHMARK(DiaryLockedCardCachedPaint)->Unit(benchmark::kMicrosecond);

void DiaryOpenCardLayoutAndPaint(benchmark::State& state) {
    const DiaryEntry entry = benchEntry(DiaryEntry::Access::revealed);
    QImage image(360, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        DiaryCardView card(entry, "Ivy", false, DiaryCardView::Style::regular, {}, {});
        card.resize(360, card.heightForWidth(360));
        render(card, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DiaryOpenCardLayoutAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
