// The diary window's moving parts, painted off screen: one frame of the
// entry opening transition at 459 × 552 points and a scale of 2 (the
// snapshots only, nothing laid out again) within 8 ms; a repaint of the side
// menu's diary header with its badge and label within 1 ms.
// Run pinned to one core: taskset -c 3 DiaryViewsWidgetsBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryEntryDetailView.h"
#include "DiaryViews/widgets/DiaryEntryExpansion.h"
#include "DiaryViews/widgets/DiarySideMenuHeader.h"
#include "DiaryViews/DiaryStatusModel.h"

namespace {

using lumora::characterdiary::DiaryEntry;
using namespace lumora::ui;

DiaryEntry windowEntry() {
    // Each pass adds 78 bytes, so the loop stops after 14 passes with 1,092 bytes.
    std::string body;
    while (body.size() < 1024) body += "We walked by the river until the light went amber, and then a little further. ";
    return DiaryEntry{"bench",
                      *lumora::platform::parseISO8601DateTime("2025-03-04T18:00:00Z"),
                      lumora::markupparser::AttributedText("A walk by the river"),
                      lumora::markupparser::AttributedText(body),
                      std::nullopt,
                      std::nullopt,
                      DiaryEntry::Access::revealed};
}

void DiaryTransitionFrame(benchmark::State& state) {
    constexpr qreal scale = 2;
    // 459 is the entry column's width: 800 less the 340 panel and the 1-point divider.
    const QSize size(459, 552);
    DiaryEntryDetailViewRegular detail(windowEntry(), "Ivy", [] {});
    detail.resize(size);
    DiaryCardView card(windowEntry(), "Ivy", false, DiaryCardView::Style::regular, {}, {});
    card.resize(427, 220);
    // Both snapshots are taken before the timed loop, so layout and text drawing stay out of the
    // measurement.
    const QImage detailShot = DiaryEntryExpansionRegular::snapshot(detail, scale);
    const QImage cardShot = DiaryEntryExpansionRegular::snapshot(card, scale);
    // 918 × 1104 pixels; the device pixel ratio set next lets the painter work in points.
    QImage frame(size * scale, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(scale);
    // The same 427 × 220 as the card above, inset 16 points on either side of the 459-point
    // column.
    const DiaryCardRect source{16, 140, 427, 220};
    double progress = 0;
    for (auto _ : state) {
        frame.fill(Qt::black);
        QPainter painter(&frame);
        DiaryEntryExpansionRegular::paintFrame(painter, detailShot, &cardShot, source, QSizeF(size), progress);
        painter.end();
        // Sweeps the whole transition in steps of 0.05 and starts over once it reaches 1, so the
        // reported time averages early, middle and late frames.
        progress = progress >= 1 ? 0 : progress + 0.05;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(DiaryTransitionFrame)->Unit(benchmark::kMillisecond);

void DiarySideMenuHeaderRepaint(benchmark::State& state) {
    lumora::characterdiary::testing::ScriptedDiaryClient client;
    auto model = DiaryStatusModel::make(client.client());
    // Three unread entries: the badge, the label and the sticker are drawn.
    auto main = std::make_shared<lumora::concurrencykit::ManualExecutor>();
    // Installed before the observation is spawned, so main-thread work queues on this executor and
    // runs only when runUntilIdle is called.
    lumora::concurrencykit::setMainExecutor(main);
    auto observing = lumora::concurrencykit::spawn(main, model->observe("ivy"));
    // Lets the observation start and subscribe; without this run there would be no subscription
    // for back() to return below.
    main->runUntilIdle();
    lumora::characterdiary::DiarySnapshot snapshot;
    snapshot.summaryStatus = lumora::characterdiary::DiaryStatus{3, lumora::characterdiary::DiaryEmotion::love};
    client.subscriptions->back().yield(snapshot);
    // Delivers the snapshot to the model before the header is built and timed.
    main->runUntilIdle();
    DiarySideMenuHeader header("Ivy", lumora::core::CharacterArt{"ivy", std::nullopt}, model, 6, [] {});
    header.resize(240, DiarySideMenuHeader::kRowHeight);
    QImage image(header.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Clears the last pass, since the header is rendered without its window background and
        // translucent edges would otherwise build up.
        image.fill(Qt::transparent);
        header.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Teardown order matters: cancel, run the executor so the cancelled task can finish, and only
    // then clear the global main executor, which would otherwise stay set for later benchmarks in
    // this process.
    observing.cancel();
    main->runUntilIdle();
    lumora::concurrencykit::setMainExecutor(nullptr);
}
BENCHMARK(DiarySideMenuHeaderRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
