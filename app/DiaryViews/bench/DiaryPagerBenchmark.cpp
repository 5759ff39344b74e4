// The diary's pagers off screen: a day pager over 1,000 days shows its first
// page within 20 ms (only the page in place and its neighbour are built);
// one frame of a drag across two calendar weeks paints within 4 ms.
// Run pinned to one core: taskset -c 3 DiaryViewsWidgetsBenchmark

#include <benchmark/benchmark.h>

#include <QImage>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <vector>

#include "CharacterDiary/CalendarWeek.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryDayPager.h"

namespace diary_pager_benchmark {

using namespace lumora::ui;
using lumora::characterdiary::DiaryTime;

DiaryTime day(int index) {
    return DiaryTime(std::chrono::microseconds(std::int64_t{1'740'787'200'000'000} + std::int64_t{index} * 86'400'000'000));
}

void BM_DayPagerFirstPage(benchmark::State& state) {
    std::vector<DiaryTime> days;
    for (int i = 0; i < 1000; ++i) days.push_back(day(i));
    QImage image(360, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        DiaryRegularDayPager pager({}, [](DiaryTime) { return new QLabel(QStringLiteral("A day")); });
        pager.resize(360, 400);
        pager.setContent(days, days.back());
        image.fill(Qt::transparent);
        pager.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DayPagerFirstPage)->Unit(benchmark::kMillisecond);

void BM_CalendarDragFrame(benchmark::State& state) {
    const lumora::characterdiary::DiaryCalendar calendar("UTC", "en_US");
    std::vector<lumora::characterdiary::CalendarWeek> weeks(8);
    for (int w = 0; w < 8; ++w) {
        weeks[w].id = day(7 * w);
        for (int d = 0; d < 7; ++d) {
            lumora::characterdiary::CalendarDay cell{day(7 * w + d), 1 + (7 * w + d) % 28};
            cell.hasEntry = d % 2 == 0;
            cell.isInStreak = d > 3;
            cell.hasLockedEntry = d == 1;
            weeks[w].days.push_back(cell);
        }
    }
    DiaryCalendarView strip(calendar, {}, {});
    strip.resize(360, DiaryCalendarView::kHeight);
    strip.setContent(weeks, std::nullopt);
    QImage image(360, DiaryCalendarView::kHeight, QImage::Format_ARGB32_Premultiplied);
    QWidget* pager = strip.pager();
    const auto mouse = [pager](QEvent::Type type, double x) {
        QMouseEvent event(type, QPointF(x, 20), pager->mapToGlobal(QPointF(x, 20)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pager, &event);
    };
    int frame = 0;
    for (auto _ : state) {
        // A drag of two weeks (720 points) in 60 frames, then again from where it rests.
        const int step = frame++ % 61;
        if (step == 0) {
            mouse(QEvent::MouseButtonRelease, 0);
            strip.pager()->scrollToIndex(7, std::nullopt);
            mouse(QEvent::MouseButtonPress, 0);
        }
        mouse(QEvent::MouseMove, step * 12.0);
        image.fill(Qt::transparent);
        strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_CalendarDragFrame)->Unit(benchmark::kMicrosecond);

}  // namespace diary_pager_benchmark
