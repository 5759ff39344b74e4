#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryDayPager.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace diary_pager_xvfb_tests {

using characterdiary::CalendarDay;
using characterdiary::CalendarWeek;
using characterdiary::DiaryCalendar;
using characterdiary::DiaryEntry;
using characterdiary::DiaryFeature;

DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

// Pixels in `region` close to `color` (each channel within 40).
int pixelsLike(const QImage& image, const QRect& region, QColor color) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40 &&
                std::abs(pixel.blue() - color.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// The calendar strip over the day pager of a small diary: today's label, the
// selected circle, streak flames and a locked dot where the strip draws them.
TEST(DiaryPagerXvfbTest, TheCalendarStripAndADayPageOnTheXServer) {
    const DiaryCalendar calendar("UTC", "en_US", characterdiary::Weekday::monday);
    const DiaryTime now = at("2025-03-06T12:00:00Z");
    characterdiary::testing::ScriptedDiaryClient client;
    DiaryFeature::State state({"c1", "Ivy"});
    const auto entry = [](std::string id, const char* iso, DiaryEntry::Access access) {
        return DiaryEntry{std::move(id), at(iso), markupparser::AttributedText("A walk by the river"),
                          markupparser::AttributedText("We walked until the light went amber."), std::nullopt,
                          std::nullopt, access};
    };
    state.content = characterdiary::DiaryContent(
        characterdiary::DiarySnapshot({entry("e1", "2025-03-05T09:00:00Z", DiaryEntry::Access::revealed),
                                       entry("e2", "2025-03-04T09:00:00Z", DiaryEntry::Access::locked)},
                                      characterdiary::DiaryStats{3, 2}, std::nullopt),
        now, calendar);
    state.loadPhase = DiaryFeature::LoadPhase::loaded;
    state.selectedDate = at("2025-03-05T00:00:00Z");
    DiaryFeature::Dependencies dependencies;
    dependencies.diaryClient = client.client();
    dependencies.calendar = calendar;
    dependencies.date = [now] { return now; };
    auto store = std::make_shared<DiaryStore>(std::move(state), DiaryFeature{}, std::move(dependencies));

    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::deep));
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* strip = new DiaryCalendarView(calendar, {}, {}, &window);
    strip->setGeometry(16, 16, 360, DiaryCalendarView::kHeight);
    auto* pager = new DiaryRegularDayPager({}, [&](DiaryTime day) { return new DiaryDayPage(store, day); }, &window);
    pager->setGeometry(16, 86, 360, 330);
    const auto& content = *store->state().content;
    strip->setContent(content.weeks(), *store->state().selectedDate);
    pager->setContent(content.pagerDays(), *store->state().selectedDate);
    window.setGeometry(60, 60, 392, 432);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(400));

    const QImage shot = testsupport::grabWindow(window);
    ASSERT_EQ(shot.size(), window.size());
    testsupport::saveDiaryShot(shot, QStringLiteral("calendar-strip-and-day-page.png"));
    // Monday 3 March to Sunday 9 March: Thursday (3) is today, Wednesday (2) selected with an entry,
    // Tuesday (1) holds the locked entry; the streak covers the last days up to today.
    const CalendarWeek& week = content.weeks().back();
    ASSERT_EQ(week.days.size(), 7u);
    ASSERT_TRUE(week.days[3].isToday);
    ASSERT_TRUE(week.days[1].hasLockedEntry);
    const auto cell = [&](std::size_t day) { return strip->dayCellRect(day).translated(strip->pos()); };
    // Today's label: white letters in the top 8 points.
    const QRect todayLabel(cell(3).x(), cell(3).y(), cell(3).width(), 9);
    EXPECT_GT(pixelsLike(shot, todayLabel, Qt::white), 3);
    EXPECT_EQ(pixelsLike(shot, QRect(cell(5).x(), cell(5).y(), cell(5).width(), 9), Qt::white), 0);
    // The selected circle: lighter than the background beside the number.
    const QColor background = qColor(Color::Background::deep);
    const QPoint circleEdge(cell(2).center().x() - 13, cell(2).y() + 28);
    EXPECT_GT(qGray(shot.pixel(circleEdge)), qGray(background.rgb()));
    EXPECT_EQ(shot.pixel(cell(1).center().x() - 13, cell(1).y() + 28), background.rgb());
    // The flame at the lower right of a streak day's number.
    int flames = 0;
    for (std::size_t day = 0; day < 7; ++day) {
        const QRect flame(cell(day).center().x() + 16 - 13, cell(day).y() + 12 + 32 - 18, 11, 13);
        // The flame's warm reds and oranges: strong red, little blue (the numbers are cream, the ground dark).
        int orange = 0;
        for (int y = flame.top(); y <= flame.bottom(); ++y) {
            for (int x = flame.left(); x <= flame.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (pixel.red() > 200 && pixel.blue() < 120 && pixel.green() < 200) ++orange;
            }
        }
        if (week.days[day].isInStreak) {
            EXPECT_GT(orange, 10) << day;
            ++flames;
        } else {
            EXPECT_EQ(orange, 0) << day;
        }
    }
    EXPECT_GT(flames, 0);
    // The locked dot under Tuesday only.
    const auto dot = [&](std::size_t day) { return QRect(cell(day).center().x() - 2, cell(day).y() + 49, 4, 4); };
    EXPECT_GT(pixelsLike(shot, dot(1), qColor(Color::Accent::chartreuse)), 8);
    EXPECT_EQ(pixelsLike(shot, dot(2), qColor(Color::Accent::chartreuse)), 0);

    // Paged to today, which has no entry: the placeholder with the swipe hint.
    pager->setContent(content.pagerDays(), week.days[3].date);
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(pager->pager()->restingIndex(), content.pagerDays().size() - 1);
    testsupport::saveDiaryShot(testsupport::grabWindow(window), QStringLiteral("day-page-placeholder.png"));
}

}  // namespace diary_pager_xvfb_tests
}  // namespace lumora::ui
