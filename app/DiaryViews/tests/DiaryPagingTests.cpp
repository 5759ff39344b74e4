/*
 * Pins the paging rules down without any widget: where a released pager settles, how far it
 * stretches past its ends, which day or week it moves to and what a day page shows. Most tests
 * walk a table of inputs and expected results. The tests of the day selection and of the week
 * following feed one object a sequence of calls, so each expectation depends on the calls above it
 * and their order is part of the case. Times are fixed strings, so nothing depends on the
 * machine's clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/DiaryPaging.h"

namespace lumora::ui {
namespace diary_paging_tests {

using namespace std::chrono_literals;
using characterdiary::DiaryCalendar;
using characterdiary::DiaryContent;
using characterdiary::DiaryEntry;
using characterdiary::DiaryFeature;
using characterdiary::DiarySnapshot;

// The parse result is dereferenced unchecked, so pass only well-formed literals.
DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

// Without a flick the position is rounded: 0.6 gives page 1. A flick goes to the next whole page
// in its direction, so 1.8 at -400 gives 1, while 1.0 at -400 has to leave its page and gives 0.
// Results are clamped to the existing pages, and -1 stands for a pager with no pages.
TEST(DiaryPagingTest, APagerReleaseSettlesOnTheNearestPageOrFlicksOnePage) {
    const struct {
        double position;
        double velocity;
        std::size_t pages;
        std::ptrdiff_t page;
    } cases[] = {
        {0.2, 0, 3, 0},     {0.6, 0, 3, 1},      {0.2, 301, 3, 1},   {0.2, 300, 3, 0},  // a flick needs more than 300
        {1.8, -400, 3, 1},  {1.0, -400, 3, 0},   {1.0, 400, 3, 2},   {2.0, 900, 3, 2},  // never past the last page
        {-0.3, -900, 3, 0}, {2.3, 0, 3, 2},      {0.4, 0, 0, -1},    {0.5, -10, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diaryPagerSettlePage(c.position, c.velocity, c.pages), c.page) << c.position << " " << c.velocity;
    }
}

// Inside the pages the position passes through. Beyond an end the cases fit half of the excess,
// capped at a third: with 3 pages the last position is 2, so 2.4 shows 2 + 0.2, and 5 would show 2
// + 1.5 but stops at 2 + 1/3. A single page has no free range, so 0.2 is already overscroll.
TEST(DiaryPagingTest, OverscrollIsDampedAndBoundedByAThirdOfAPage) {
    const struct {
        double wanted;
        std::size_t pages;
        double shown;
    } cases[] = {{0.5, 3, 0.5}, {-0.2, 3, -0.1}, {-2, 3, -1.0 / 3}, {2.4, 3, 2.2}, {5, 3, 2 + 1.0 / 3}, {0.2, 1, 0.1}};
    for (const auto& c : cases) EXPECT_NEAR(diaryPagerElasticPosition(c.wanted, c.pages), c.shown, 1e-12) << c.wanted;
}

TEST(DiaryPagingTest, TheDaySelectionPositionsOnceAtOnceThenAnimatesAndNeverChases) {
    const DiaryTime a = at("2025-03-01T00:00:00Z"), b = at("2025-03-02T00:00:00Z"), c = at("2025-03-03T00:00:00Z");
    const core::Animation ease{core::Animation::Curve::easeInOut, 250ms};
    DiaryDaySelection selection;
    // First shown with C selected: a move without animation.
    EXPECT_EQ(selection.selectedDayChanged(c, false), (DiaryPageMove{c, std::nullopt}));
    EXPECT_TRUE(selection.hasPositioned());
    // The pager lands on C: rule A ignores the day rule B moved to.
    EXPECT_EQ(selection.scrolledDayChanged(c), std::nullopt);
    // A swipe to B is reported; the owner takes it up and nothing moves.
    EXPECT_EQ(selection.scrolledDayChanged(b), b);
    EXPECT_EQ(selection.selectedDayChanged(b, false), std::nullopt);
    // A selection made elsewhere pages there, animated.
    EXPECT_EQ(selection.selectedDayChanged(a, false), (DiaryPageMove{a, ease}));
    EXPECT_EQ(selection.scrolledDayChanged(a), std::nullopt);
    // Reduce motion: every move jumps.
    EXPECT_EQ(selection.selectedDayChanged(c, true), (DiaryPageMove{c, std::nullopt}));
    // A swipe the owner did not take up, then back to the selected day: nothing reported.
    EXPECT_EQ(selection.scrolledDayChanged(b), b);
    // C is still the selected day, and a report is due only when the day on screen differs from
    // it.
    EXPECT_EQ(selection.scrolledDayChanged(c), std::nullopt);
    // An empty selection or an empty scroll position does nothing.
    EXPECT_EQ(selection.selectedDayChanged(std::nullopt, false), std::nullopt);
    EXPECT_EQ(selection.scrolledDayChanged(std::nullopt), std::nullopt);
}

TEST(DiaryPagingTest, SelectingTheDayOnScreenMovesNothingButCountsAsPositioned) {
    const DiaryTime a = at("2025-03-01T00:00:00Z");
    DiaryDaySelection selection;
    EXPECT_EQ(selection.scrolledDayChanged(a), a);  // no selection yet: the swipe is reported
    // No move is needed, yet the flag must be set, since the first positioning is the one that
    // goes unanimated.
    EXPECT_EQ(selection.selectedDayChanged(a, false), std::nullopt);
    EXPECT_TRUE(selection.hasPositioned());
    // Without any selection nothing is moved.
    DiaryDaySelection none;
    EXPECT_EQ(none.selectedDayChanged(std::nullopt, false), std::nullopt);
    EXPECT_FALSE(none.hasPositioned());
}

CalendarDay day(bool isFuture, bool isToday, bool hasEntry) {
    CalendarDay made;
    made.isFuture = isFuture;
    made.isToday = isToday;
    made.hasEntry = hasEntry;
    return made;
}

// A future day is refused whatever its other flags say. Today is open even without an entry, and a
// past day needs one.
TEST(DiaryPagingTest, CalendarDaysTakeTapsUnlessAheadOrPastWithoutEntries) {
    const struct {
        CalendarDay day;
        bool enabled;
    } cases[] = {
        {day(true, false, true), false}, {day(true, true, true), false}, {day(false, true, false), true},
        {day(false, false, true), true}, {day(false, false, false), false},
    };
    for (const auto& c : cases) EXPECT_EQ(diaryCalendarDayEnabled(c.day), c.enabled);
}

// Two adjacent weeks starting on Mondays, 3 to 9 and 10 to 16 March. Each week's id is the date of
// its first day, and the day number is 3 + 7 * w + d, so the second week starts at 3 + 7 = 10.
std::vector<CalendarWeek> twoWeeks() {
    std::vector<CalendarWeek> weeks(2);
    for (int w = 0; w < 2; ++w) {
        weeks[w].id = at("2025-03-03T00:00:00Z") + std::chrono::days(7 * w);
        for (int d = 0; d < 7; ++d) weeks[w].days.push_back(CalendarDay{weeks[w].id + std::chrono::days(d), 3 + 7 * w + d});
    }
    return weeks;
}

TEST(DiaryPagingTest, TheSelectedWeekIsTheOneHoldingTheDateElseTheLast) {
    const auto weeks = twoWeeks();
    const struct {
        std::optional<DiaryTime> selected;
        std::optional<DiaryTime> week;
    } cases[] = {
        {weeks[0].days[3].date, weeks[0].id},
        {weeks[1].days[0].date, weeks[1].id},
        {std::nullopt, weeks[1].id},
        {at("2024-01-01T00:00:00Z"), weeks[1].id},
        {weeks[0].days[3].date + 1h, weeks[1].id},  // only an exact day matches
    };
    for (const auto& c : cases) EXPECT_EQ(diarySelectedWeekID(weeks, c.selected), c.week);
    // With no weeks there is no last one to fall back to, even though a date is given.
    EXPECT_EQ(diarySelectedWeekID({}, weeks[0].id), std::nullopt);
}

TEST(DiaryPagingTest, TheCalendarFollowsTheSelectedWeekAndReportsEachWeekInView) {
    const auto weeks = twoWeeks();
    const core::Animation ease{core::Animation::Curve::easeInOut, 250ms};
    DiaryWeekFollowing following;
    EXPECT_EQ(following.selectedWeekChanged(std::nullopt, false), std::nullopt);
    EXPECT_FALSE(following.hasCentered());
    // First positioning: at once (the move's week is reported by the caller).
    EXPECT_EQ(following.selectedWeekChanged(weeks[1].id, false), (DiaryPageMove{weeks[1].id, std::nullopt}));
    EXPECT_EQ(following.visibleWeekChanged(weeks[1].id), std::nullopt);  // landing there reports nothing again
    // The same week again: nothing.
    EXPECT_EQ(following.selectedWeekChanged(weeks[1].id, false), std::nullopt);
    // A swipe reports the week without changing the selection.
    EXPECT_EQ(following.visibleWeekChanged(weeks[0].id), weeks[0].id);
    // Later moves animate, unless reduce motion.
    EXPECT_EQ(following.selectedWeekChanged(weeks[1].id, false), (DiaryPageMove{weeks[1].id, ease}));
    // The move to the second week was not reported as visible, yet selecting the first week moves
    // again: the object takes its own move as the new position instead of waiting for the scroll.
    EXPECT_EQ(following.selectedWeekChanged(weeks[0].id, true), (DiaryPageMove{weeks[0].id, std::nullopt}));
    EXPECT_EQ(following.visibleWeekChanged(std::nullopt), std::nullopt);
}

DiaryEntry entry(std::string id, const char* iso) {
    return DiaryEntry{std::move(id), at(iso), markupparser::AttributedText("title"), markupparser::AttributedText("body"),
                      std::nullopt, std::nullopt, DiaryEntry::Access::revealed};
}

// The order of the rules is history failure, load failure, progress, then the day's entries or the
// placeholder. Both failures win over content that is already there. In the loading rows progress
// shows just where there is no content, so a reload does not blank the list.
TEST(DiaryPagingTest, TheDayPageShowsTheFirstRuleThatHolds) {
    const DiaryCalendar calendar("UTC", "en_US");
    const DiaryTime now = at("2025-03-05T12:00:00Z");
    const DiaryTime today = at("2025-03-05T00:00:00Z"), yesterday = at("2025-03-04T00:00:00Z");
    // The one entry lies on 4 March, so yesterday has a list and today, the day of now, has none.
    const DiaryContent loaded(DiarySnapshot({entry("e1", "2025-03-04T09:00:00Z")}, std::nullopt, std::nullopt), now, calendar);
    using Phase = DiaryFeature::LoadPhase;
    using History = DiaryFeature::HistoryLoadPhase;
    const struct {
        Phase load;
        History history;
        bool hasContent;
        std::optional<DiaryTime> day;
        DiaryDayPageContent shows;
    } cases[] = {
        {Phase::failed, History::failed(today), true, yesterday, DiaryDayPageContent::historyFailure},
        {Phase::loaded, History::failed(yesterday), true, yesterday, DiaryDayPageContent::historyFailure},
        {Phase::failed, History::idle(), true, yesterday, DiaryDayPageContent::loadFailure},
        {Phase::failed, History::loading(today), false, std::nullopt, DiaryDayPageContent::loadFailure},
        {Phase::loading, History::idle(), false, yesterday, DiaryDayPageContent::progress},
        {Phase::loading, History::idle(), false, std::nullopt, DiaryDayPageContent::progress},
        {Phase::loading, History::idle(), true, yesterday, DiaryDayPageContent::entryList},  // a reload keeps the list
        {Phase::loading, History::idle(), true, today, DiaryDayPageContent::placeholder},
        {Phase::loaded, History::idle(), true, today, DiaryDayPageContent::placeholder},
        {Phase::loaded, History::idle(), true, std::nullopt, DiaryDayPageContent::placeholder},  // the single page
        {Phase::loaded, History::loading(today), true, yesterday, DiaryDayPageContent::entryList},
    };
    for (const auto& c : cases) {
        DiaryFeature::State state({"c1", "Mira"});
        state.loadPhase = c.load;
        state.historyLoadPhase = c.history;
        if (c.hasContent) state.content = loaded;
        EXPECT_EQ(diaryDayPageContent(state, c.day), c.shows) << &c - cases;
    }
}

// One entry from yesterday is enough for the hint, since today makes the second day; a snapshot
// without entries leaves too few.
TEST(DiaryPagingTest, TheSwipeHintNeedsTwoDaysAndTheMarksTheSelectedDaysFirstCard) {
    const DiaryCalendar calendar("UTC", "en_US");
    const DiaryTime now = at("2025-03-05T12:00:00Z");
    EXPECT_FALSE(diaryDayPageShowsSwipeHint(DiaryContent::empty()));
    EXPECT_FALSE(diaryDayPageShowsSwipeHint(DiaryContent(DiarySnapshot({}, std::nullopt, std::nullopt), now, calendar)));
    EXPECT_TRUE(diaryDayPageShowsSwipeHint(
        DiaryContent(DiarySnapshot({entry("e1", "2025-03-04T09:00:00Z")}, std::nullopt, std::nullopt), now, calendar)));

    const DiaryTime d = at("2025-03-04T00:00:00Z"), other = at("2025-03-05T00:00:00Z");
    // Attention needs the page's day to equal the selected day and the card to be the first, index
    // 0. Two empty days are equal as optionals but must not count as a match.
    EXPECT_TRUE(diaryDayPageShowsAttention(d, d, 0));
    EXPECT_FALSE(diaryDayPageShowsAttention(d, d, 1));
    EXPECT_FALSE(diaryDayPageShowsAttention(d, other, 0));
    EXPECT_FALSE(diaryDayPageShowsAttention(std::nullopt, std::nullopt, 0));
    // Reduce motion yields no animation at all rather than a shorter one. The duration here is 200
    // ms, not the 250 ms of the pager moves.
    EXPECT_EQ(diaryDaySelectionAnimation(true), std::nullopt);
    EXPECT_EQ(diaryDaySelectionAnimation(false), (core::Animation{core::Animation::Curve::easeInOut, 200ms}));
}

}  // namespace diary_paging_tests
}  // namespace lumora::ui
