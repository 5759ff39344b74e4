/*
 * Drives the paging widgets with synthetic mouse and wheel input and checks what they show and
 * what they report back. The fixtures collect callback values in vectors, so a test can check both
 * that a report came and that no extra one did. Settling runs on a test ticker: a release or a new
 * selection starts it, and advanceTicker carries it to rest before the final position is checked.
 * The pager tests come first, then the week strip and the day pager, and last the day page, which
 * reads its state from a DiaryStore.
 */
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryContentPager.h"
#include "DiaryViews/widgets/DiaryDayPager.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace diary_pager_views_tests {

using namespace std::chrono_literals;
using characterdiary::DiaryCalendar;
using characterdiary::DiaryContent;
using characterdiary::DiaryEntry;
using characterdiary::DiaryFeature;
using characterdiary::DiarySnapshot;
using uicomponents::testing::advanceTicker;
using uicomponents::testing::tickerTestClock;
using Pager = DiaryContentPager<int>;

// The result is dereferenced unchecked, so iso must be a valid ISO 8601 date and time.
DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

// A pager over `pages`, 300 wide, that records its selections and positions.
struct PagerFixture {
    // The bool parameter hides the member vector of the same name, hence this->positions in the
    // callback. Passing false gives the pager an empty function, to test it without a position
    // listener. The callbacks hold this, so a fixture must stay where it was built.
    explicit PagerFixture(std::vector<int> pages, std::optional<DiaryPagerSurface::Anchor> anchor, bool positions = true) {
        tickerTestClock();
        pager = std::make_unique<Pager>(
            std::move(pages), [this](const int& page) { selections.push_back(page); }, anchor,
            positions ? std::function<void(double)>([this](double p) { this->positions.push_back(p); }) : nullptr,
            [](const int& page) { return new QLabel(QString::number(page)); });
        // At 300 wide, a drag of 300 pixels spans one page, so the distances in the tests read as
        // fractions of it: 190 pixels is about 0.63.
        pager->resize(300, 100);
        pager->show();
    }
    // Moves in equal steps from fromX to toX, so 50 to 250 in 8 steps goes 25 pixels at a time.
    // stepMs is the delay before each move and before the release, and so sets the speed that
    // tells a flick from a slow drag. The ticker is then advanced by 500 ms in all, so callers see
    // the pager at rest.
    void drag(int fromX, int toX, int steps, int stepMs) {
        QTest::mousePress(pager.get(), Qt::LeftButton, {}, QPoint(fromX, 50));
        for (int i = 1; i <= steps; ++i) {
            // The division comes last because it is in integers: 190 / 12 taken first would give
            // 15 and leave the last step 10 pixels short.
            QTest::mouseMove(pager.get(), QPoint(fromX + (toX - fromX) * i / steps, 50), stepMs);
        }
        QTest::mouseRelease(pager.get(), Qt::LeftButton, {}, QPoint(toX, 50), stepMs);
        advanceTicker(400ms);
        advanceTicker(100ms);
    }
    std::unique_ptr<Pager> pager;
    std::vector<int> selections;
    std::vector<double> positions;
};

TEST(DiaryContentPagerTest, ATrailingPagerOpensOnTheLastPageAndASwipeBackWritesTheOneBefore) {
    PagerFixture f({1, 2, 3}, DiaryPagerSurface::Anchor::trailing);
    EXPECT_EQ(f.pager->restingIndex(), 2u);
    EXPECT_EQ(f.pager->selection(), std::nullopt);  // opening is not scrolling
    // 200 pixels to the right is two thirds of a page towards the leading side, enough to settle
    // on index 1, whose value is 2.
    f.drag(50, 250, 8, 20);
    EXPECT_EQ(f.pager->restingIndex(), 1u);
    EXPECT_EQ(f.selections.back(), 2);
    // Writing the first page scrolls there; a value not among the pages does not.
    f.pager->setSelection(1);
    EXPECT_EQ(f.pager->position(), 0);
    f.pager->setSelection(42);
    EXPECT_EQ(f.pager->position(), 0);
    EXPECT_EQ(f.pager->selection(), 1);
}

TEST(DiaryContentPagerTest, PositionsDuringADragRiseFromZeroToOneAndEndAtOne) {
    PagerFixture f({1, 2, 3}, std::nullopt);
    EXPECT_EQ(f.pager->restingIndex(), 0u);  // no anchor: the leading page
    f.drag(250, 60, 10, 30);
    ASSERT_FALSE(f.positions.empty());
    // Strictly greater, so a repeated or backward position fails. This covers the settling after
    // the release as well as the drag itself.
    for (std::size_t i = 1; i < f.positions.size(); ++i) EXPECT_GT(f.positions[i], f.positions[i - 1]) << i;
    EXPECT_GT(f.positions.front(), 0);
    EXPECT_EQ(f.positions.back(), 1);
    // One selection for the whole gesture, though positions were reported along the way.
    EXPECT_EQ(f.selections, std::vector<int>({2}));
}

TEST(DiaryContentPagerTest, AFastShortFlickMovesOnePageAndASlowHalfDragReturns) {
    // All start at x 250 on the first page. 40 pixels in two quick moves turn the page by speed;
    // 110 slow pixels (0.37 of a page) fall back; 190 slow pixels (0.63) go on; a press that ends
    // where it began stays.
    const struct {
        int toX;
        int steps;
        int stepMs;
        std::size_t page;
    } cases[] = {{210, 2, 5, 1}, {140, 12, 200, 0}, {60, 12, 200, 1}, {250, 2, 5, 0}};
    for (const auto& c : cases) {
        PagerFixture f({1, 2, 3}, std::nullopt, false);
        f.drag(250, c.toX, c.steps, c.stepMs);
        EXPECT_EQ(f.pager->restingIndex(), c.page) << c.toX << " " << c.stepMs;
        EXPECT_TRUE(f.positions.empty());  // no callback, nothing reported
    }
}

TEST(DiaryContentPagerTest, OverscrollStopsAtAThirdOfAPageAndSpringsBack) {
    PagerFixture f({1, 2}, std::nullopt);
    QTest::mousePress(f.pager.get(), Qt::LeftButton, {}, QPoint(10, 50));
    QTest::mouseMove(f.pager.get(), QPoint(290, 50), 50);
    // The pointer went 280 pixels, 0.93 of a page, past the leading edge, yet the position stops
    // at -1/3.
    EXPECT_NEAR(f.pager->position(), -1.0 / 3, 1e-9);
    QTest::mouseRelease(f.pager.get(), Qt::LeftButton, {}, QPoint(290, 50), 50);
    advanceTicker(400ms);
    EXPECT_EQ(f.pager->position(), 0);
    // Springing back to the page it started from is no change of selection, so nothing is written.
    EXPECT_TRUE(f.selections.empty());
}

TEST(DiaryContentPagerTest, WheelsPageAndOnlyNeighboursAreBuilt) {
    std::vector<int> thousand(1000);
    for (int i = 0; i < 1000; ++i) thousand[i] = i;
    PagerFixture f(thousand, DiaryPagerSurface::Anchor::trailing);
    // The last page and its one neighbour, 999 and 998. After a step back there is a neighbour on
    // both sides, which makes three.
    EXPECT_EQ(f.pager->builtPageCount(), 2u);
    // A notch of a horizontal wheel towards the leading side.
    QWheelEvent notch(QPointF(50, 50), f.pager->mapToGlobal(QPointF(50, 50)), {}, QPoint(120, 0), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.pager.get(), &notch);
    advanceTicker(400ms);
    EXPECT_EQ(f.pager->restingIndex(), 998u);
    EXPECT_EQ(f.pager->builtPageCount(), 3u);
    // Shift + a vertical touchpad scroll, ended.
    for (auto phase : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollEnd}) {
        // The begin event and the two updates each carry -100, together 300 pixels or one page
        // width; the end event adds no distance and closes the scroll. Shift makes the vertical
        // distance count sideways, and negative leads towards the trailing side.
        const QPoint pixels = phase == Qt::ScrollEnd ? QPoint() : QPoint(0, -100);
        QWheelEvent scroll(QPointF(50, 50), f.pager->mapToGlobal(QPointF(50, 50)), pixels, QPoint(), Qt::NoButton,
                           Qt::ShiftModifier, phase, false);
        QApplication::sendEvent(f.pager.get(), &scroll);
    }
    advanceTicker(400ms);
    EXPECT_EQ(f.pager->restingIndex(), 999u);
}

TEST(DiaryContentPagerTest, AnEmptyPagerWritesAndReportsNothing) {
    PagerFixture f({}, DiaryPagerSurface::Anchor::trailing);
    // With no page to scroll to, the gesture, the settling time and a written selection must all
    // pass without a callback.
    f.drag(250, 50, 4, 10);
    f.pager->setSelection(1);
    EXPECT_TRUE(f.selections.empty());
    EXPECT_TRUE(f.positions.empty());
    EXPECT_EQ(f.pager->builtPageCount(), 0u);
}

// Two weeks from Monday 3 March 2025. Days 0, 2, 4 and 6 of each have entries; today is day 3 of
// the second week, Thursday 13 March, which has none, and days 4 to 6 after it are the future.
std::vector<characterdiary::CalendarWeek> twoWeeks() {
    std::vector<characterdiary::CalendarWeek> weeks(2);
    for (int w = 0; w < 2; ++w) {
        weeks[w].id = at("2025-03-03T00:00:00Z") + std::chrono::days(7 * w);
        for (int d = 0; d < 7; ++d) {
            // The week's id already lies 7 * w days on, so the date adds d alone, while the day
            // number counts up from 3: for w 1 and d 3 both give the 13th.
            characterdiary::CalendarDay day{weeks[w].id + std::chrono::days(7 * 0 + d), 3 + 7 * w + d};
            day.hasEntry = d % 2 == 0;
            day.isFuture = w == 1 && d > 3;
            day.isToday = w == 1 && d == 3;
            weeks[w].days.push_back(day);
        }
    }
    return weeks;
}

// Keeps two kinds of report apart: selected takes the days tapped, reported takes the ids of the
// weeks the strip opens on or moves to.
struct CalendarFixture {
    CalendarFixture() {
        tickerTestClock();
        view = std::make_unique<DiaryCalendarView>(
            DiaryCalendar("UTC", "en_US"), [this](DiaryTime d) { selected.push_back(d); },
            [this](DiaryTime w) { reported.push_back(w); });
        view->resize(350, DiaryCalendarView::kHeight);
        view->show();
    }
    // Input goes to the widget under the point, as the window system delivers it.
    QWidget* under(QPoint point) const {
        QWidget* child = view->childAt(point);
        return child ? child : view.get();
    }
    // day counts from 0 within the week on show. The cell's centre is in the view's coordinates
    // and has to be mapped into the target's own, since the widget that takes the click may be a
    // child.
    void tap(std::size_t day) {
        const QPoint point = view->dayCellRect(day).center();
        QWidget* target = under(point);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view.get(), point));
    }
    std::unique_ptr<DiaryCalendarView> view;
    std::vector<DiaryTime> selected;
    std::vector<DiaryTime> reported;
};

TEST(DiaryCalendarViewTest, TheStripOpensOnTheSelectedWeekAtOnceAndFollowsLaterSelections) {
    const auto weeks = twoWeeks();
    CalendarFixture f;
    f.view->setContent(weeks, weeks[0].days[2].date);
    EXPECT_EQ(f.view->pager()->restingIndex(), 0u);
    // Opening on a week is reported here, unlike the opening of a bare pager, which leaves its
    // selection unset.
    EXPECT_EQ(f.reported, std::vector<DiaryTime>({weeks[0].id}));
    // Another day of the same week: no scrolling, no report.
    f.view->setContent(weeks, weeks[0].days[4].date);
    EXPECT_EQ(f.reported.size(), 1u);
    // A day of the next week: animated, reported once.
    f.view->setContent(weeks, weeks[1].days[3].date);
    // Checked before the ticker moves, to tell an animated change from the immediate placement on
    // opening.
    EXPECT_TRUE(f.view->pager()->isSettling());
    advanceTicker(300ms);
    advanceTicker(100ms);
    EXPECT_EQ(f.view->pager()->restingIndex(), 1u);
    EXPECT_EQ(f.reported, std::vector<DiaryTime>({weeks[0].id, weeks[1].id}));
    // A swipe back reports the week without selecting anything.
    QWidget* row = f.under(QPoint(20, 20));
    QTest::mousePress(row, Qt::LeftButton, {}, row->mapFrom(f.view.get(), QPoint(20, 20)));
    // The moves keep going to the widget that took the press, as with a mouse grab. The point is
    // mapped anew each time because that widget may shift along with the scrolling strip.
    for (int x = 40; x <= 300; x += 40) QTest::mouseMove(row, row->mapFrom(f.view.get(), QPoint(x, 20)), 10);
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->mapFrom(f.view.get(), QPoint(300, 20)), 10);
    advanceTicker(400ms);
    EXPECT_EQ(f.reported.back(), weeks[0].id);
    EXPECT_TRUE(f.selected.empty());
}

TEST(DiaryCalendarViewTest, OnlyEnabledDaysTakeTapsAndReduceMotionJumps) {
    const auto weeks = twoWeeks();
    CalendarFixture f;
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(f.view.get(), true);
    f.view->setContent(weeks, std::nullopt);  // no selection: the last week
    EXPECT_EQ(f.view->pager()->restingIndex(), 1u);
    f.tap(5);  // the future
    f.tap(1);  // past, no entries
    EXPECT_TRUE(f.selected.empty());
    f.tap(3);  // today without an entry
    f.tap(2);  // past with an entry
    // Taps arrive in the order made, and today can be tapped even without an entry.
    EXPECT_EQ(f.selected, std::vector<DiaryTime>({weeks[1].days[3].date, weeks[1].days[2].date}));
    f.view->setContent(weeks, weeks[0].days[0].date);
    EXPECT_FALSE(f.view->pager()->isSettling());
    EXPECT_EQ(f.view->pager()->restingIndex(), 0u);
    // The opening and the jump each report their week, with no ticker advance in between.
    EXPECT_EQ(f.reported, std::vector<DiaryTime>({weeks[1].id, weeks[0].id}));
}

// A screen reader meets each day as a button named by its date that says
// what the day holds, dimmed where a tap does nothing.
TEST(DiaryCalendarViewTest, EachDayIsAButtonNamedByItsDateThatSaysWhatItHolds) {
    auto weeks = twoWeeks();
    // hasEntry stays false for this day, so its description below has Unread entry but not Entry.
    weeks[1].days[3].hasLockedEntry = true;
    weeks[1].days[3].isInStreak = true;
    CalendarFixture f;
    f.view->setContent(weeks, weeks[1].days[2].date);
    // Stops the test here if it fails, since on the first week each name below would be seven days
    // off.
    ASSERT_EQ(f.view->pager()->restingIndex(), 1u);
    const struct {
        std::size_t day;
        const char* name;
        const char* description;
        bool enabled;
    } cases[] = {
        {1, "Tuesday, March 11, 2025", "", false},
        {2, "Wednesday, March 12, 2025", "Entry", true},
        {3, "Thursday, March 13, 2025", "Today, Unread entry, Streak day", true},
        {5, "Saturday, March 15, 2025", "", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QWidget* cell = f.under(f.view->dayCellRect(each.day).center());
        // Qt owns the returned interface, so it is not deleted here.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(cell);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::Button);
        EXPECT_EQ(read->text(QAccessible::Name).toStdString(), each.name);
        EXPECT_EQ(read->text(QAccessible::Description).toStdString(), each.description);
        EXPECT_EQ(!read->state().disabled, each.enabled);
    }
}

TEST(DiaryCalendarViewTest, NoWeeksGiveAnEmptyStripThatReportsNothing) {
    CalendarFixture f;
    // A selected date is passed although there is no week to hold it; the strip must still keep
    // its height.
    f.view->setContent({}, at("2025-03-03T00:00:00Z"));
    EXPECT_EQ(f.view->height(), DiaryCalendarView::kHeight);
    EXPECT_TRUE(f.reported.empty());
}

TEST(DiaryRegularDayPagerTest, TheDayPagerFollowsTheSelectionAndReportsSwipes) {
    tickerTestClock();
    const std::vector<DiaryTime> days = {at("2025-03-01T00:00:00Z"), at("2025-03-02T00:00:00Z"), at("2025-03-03T00:00:00Z")};
    std::vector<DiaryTime> selected;
    // selected is declared before the pager and so outlives the callback that refers to it.
    DiaryRegularDayPager pager([&](DiaryTime day) { selected.push_back(day); }, [](DiaryTime) { return new QLabel("day"); });
    pager.resize(300, 200);
    pager.show();
    pager.setContent(days, std::nullopt);
    EXPECT_EQ(pager.pager()->restingIndex(), 2u);  // trailing: the newest day
    // The inner pager reaches 8 pixels beyond the view on both sides: 300 + 2 * 8 = 316.
    EXPECT_EQ(pager.pager()->geometry(), QRect(-8, 0, 316, 200));
    // A swipe back is reported; the owner takes it up and nothing moves.
    QTest::mousePress(pager.pager(), Qt::LeftButton, {}, QPoint(40, 50));
    for (int x = 80; x <= 280; x += 40) QTest::mouseMove(pager.pager(), QPoint(x, 50), 10);
    // 240 of 316 pixels to the right, about three quarters of a page, goes back one day.
    QTest::mouseRelease(pager.pager(), Qt::LeftButton, {}, QPoint(280, 50), 10);
    advanceTicker(400ms);
    ASSERT_EQ(selected, std::vector<DiaryTime>({days[1]}));
    // The owner hands the reported day back. The pager already rests there, so no settling may
    // start, or a swipe would set off a second movement.
    pager.setContent(days, days[1]);
    EXPECT_FALSE(pager.pager()->isSettling());
    // A selection made elsewhere pages there, animated, and is not reported back.
    pager.setContent(days, days[0]);
    EXPECT_TRUE(pager.pager()->isSettling());
    advanceTicker(400ms);
    EXPECT_EQ(pager.pager()->restingIndex(), 0u);
    // Still the one report from the swipe. Reporting an outside selection back would let owner and
    // pager echo each other.
    EXPECT_EQ(selected.size(), 1u);
}

// Entries differ in id and time alone; the texts are fixed, the optional parts are empty and
// access is revealed.
DiaryEntry entry(std::string id, const char* iso) {
    return DiaryEntry{std::move(id), at(iso), markupparser::AttributedText("title"), markupparser::AttributedText("body"),
                      std::nullopt, std::nullopt, DiaryEntry::Access::revealed};
}

// A loaded store on 4 March 2025 with two entries, e1 at 09:00 and e2 at 08:00, while the clock
// stands at noon on 5 March. day and client are initialised before the constructor body uses them,
// and client is declared ahead of store so that it is destroyed after it.
struct DayPageFixture {
    DayPageFixture() {
        DiaryFeature::State state({"c1", "Mira"});
        state.content = DiaryContent(
            DiarySnapshot({entry("e1", "2025-03-04T09:00:00Z"), entry("e2", "2025-03-04T08:00:00Z")}, std::nullopt,
                          std::nullopt),
            at("2025-03-05T12:00:00Z"), DiaryCalendar("UTC", "en_US"));
        state.loadPhase = DiaryFeature::LoadPhase::loaded;
        state.selectedDate = day;
        DiaryFeature::Dependencies dependencies;
        dependencies.diaryClient = client.client();
        dependencies.calendar = DiaryCalendar("UTC", "en_US");
        // The same moment the content was built with, so that the feature and the content agree on
        // which day is today.
        dependencies.date = [] { return at("2025-03-05T12:00:00Z"); };
        store = std::make_shared<DiaryStore>(std::move(state), DiaryFeature{}, std::move(dependencies));
    }
    DiaryTime day = at("2025-03-04T00:00:00Z");
    characterdiary::testing::ScriptedDiaryClient client;
    std::shared_ptr<DiaryStore> store;
};

TEST(DiaryDayPageTest, OnlyTheSelectedDaysFirstCardCarriesTheMarksAndTheExpandedCardIsMarked) {
    DayPageFixture f;
    // The callback names the expanded entry by id. e2 is the second card, so expansion and marks
    // fall on different cards and can't be confused.
    DiaryDayPage page(f.store, f.day, [] { return std::optional<std::string>("e2"); });
    page.resize(360, 900);
    page.show();
    QApplication::processEvents();
    ASSERT_EQ(page.shows(), DiaryDayPageContent::entryList);
    ASSERT_EQ(page.cards().size(), 2u);
    EXPECT_TRUE(page.cards()[0]->card()->showsAttentionDoodles());
    EXPECT_FALSE(page.cards()[1]->card()->showsAttentionDoodles());
    EXPECT_FALSE(page.cards()[0]->isExpanded());
    EXPECT_TRUE(page.cards()[1]->isExpanded());
    // Another day selected: no card of this page carries the marks.
    f.store->send(DiaryFeature::view(DiaryFeature::View::CalendarDateSelected{at("2025-03-05T00:00:00Z")}));
    // Read straight after send, without running the event loop: the cards must follow the state at
    // once.
    EXPECT_FALSE(page.cards()[0]->card()->showsAttentionDoodles());
    // A day without entries shows the placeholder with the swipe hint (two pager days).
    DiaryDayPage today(f.store, at("2025-03-05T00:00:00Z"));
    EXPECT_EQ(today.shows(), DiaryDayPageContent::placeholder);
}

TEST(DiaryDayPageTest, TheFailureViewsRetryThroughTheStore) {
    DayPageFixture f;
    DiaryDayPage page(f.store, f.day);
    page.resize(360, 600);
    page.show();
    // The store still holds its content, and the failure view takes the place of the list all the
    // same.
    f.store->send(DiaryFeature::LoadFailed{});
    QApplication::processEvents();
    ASSERT_EQ(page.shows(), DiaryDayPageContent::loadFailure);
    auto buttons = page.findChildren<QPushButton*>();
    // Exactly one button, so the click below can't land on anything but the retry.
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    QApplication::processEvents();
    EXPECT_EQ(*f.store->state().loadPhase, DiaryFeature::LoadPhase::loading);
    EXPECT_EQ(page.shows(), DiaryDayPageContent::entryList);  // a reload over content keeps the list
}

TEST(DiaryDayPageTest, DaySelectionsReachTheStoreWithTheirAnimation) {
    DayPageFixture f;
    std::vector<std::optional<core::Animation>> seen;
    // The animation is read inside the observer because it belongs to the change being delivered
    // at that moment.
    const auto token = f.store->state().selectedDate.observe(
        [&] { seen.push_back(core::ChangeTransaction::currentAnimation()); });
    // The state starts on 4 March, so going to the 5th and back makes two real changes and two
    // notifications. With false the change carries a 200 ms ease, with true it carries no
    // animation.
    sendDiaryDaySelection(*f.store, at("2025-03-05T00:00:00Z"), false);
    sendDiaryDaySelection(*f.store, f.day, true);
    // The observer refers to seen, which is destroyed before the store, so it is taken off here.
    f.store->state().selectedDate.removeObserver(token);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (core::Animation{core::Animation::Curve::easeInOut, 200ms}));
    EXPECT_EQ(seen[1], std::nullopt);
}

}  // namespace diary_pager_views_tests
}  // namespace lumora::ui
