/*
 * Checks how CalendarWeek::weeks lays out the diary calendar: which weeks it covers, which days
 * are flagged, and how the calendar's locale and time zone shape them. The build() helper fixes
 * the zone to UTC and the week start to Monday unless told otherwise, and most cases use Wednesday
 * 13 March 2024 as the present. The last test calls weeks() directly with zones whose clocks skip
 * an hour or a whole day.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CharacterDiary/CalendarWeek.h"
#include "CharacterDiary/DiaryCalendar.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using testing::at;

// The two calendars differ only in locale, and so in the first weekday: Monday for en_GB, Sunday
// for en_US.
const DiaryCalendar mondayUTC("UTC", "en_GB");
const DiaryCalendar sundayUTC("UTC", "en_US");

std::vector<CalendarWeek> build(std::int64_t together, std::int64_t streak, const std::string& now,
                                const DiaryCalendar& calendar = mondayUTC, DaySet entries = {}, DaySet locked = {}) {
    return CalendarWeek::weeks(entries, locked, together, streak, at(now), calendar);
}

TEST(CalendarWeekTests, FirstWeekdayComesFromTheLocaleAndEqualityFromItsSettings) {
    EXPECT_EQ(mondayUTC.firstWeekday(), Weekday::monday);
    EXPECT_EQ(sundayUTC.firstWeekday(), Weekday::sunday);
    EXPECT_EQ(DiaryCalendar("UTC", "en_US", Weekday::monday).firstWeekday(), Weekday::monday);
    EXPECT_EQ(mondayUTC, DiaryCalendar("UTC", "en_GB"));
    EXPECT_NE(mondayUTC, DiaryCalendar("UTC", "en_GB", Weekday::sunday));
    EXPECT_NE(mondayUTC, DiaryCalendar("Europe/Berlin", "en_GB"));
    // Only completed years count: the 24th would be reached on 1 March 2024, one day later.
    EXPECT_EQ(mondayUTC.yearsBetween(at("2000-03-01T00:00:00Z"), at("2024-02-29T00:00:00Z")), 23);
    EXPECT_EQ(mondayUTC.dayOfMonth(at("2024-02-29T23:59:59Z")), 29);
}

TEST(CalendarWeekTests, NoHistoryGivesTheCurrentWeekAlone) {
    const auto weeks = build(0, 0, "2024-03-13T10:00:00Z");  // a Wednesday
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].id, at("2024-03-11T00:00:00Z"));
    ASSERT_EQ(weeks[0].days.size(), 7u);
    // The week starts on Monday 11 March, so index 2 is Wednesday the 13th: today, with the later
    // indexes in the future.
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& day = weeks[0].days[i];
        EXPECT_EQ(day.dayOfMonth, static_cast<std::int64_t>(11 + i));
        EXPECT_EQ(day.isToday, i == 2);
        EXPECT_EQ(day.isFuture, i > 2);
        EXPECT_FALSE(day.hasEntry || day.isInStreak || day.hasLockedEntry);
    }
}

TEST(CalendarWeekTests, FourteenDaysWithAStreakOfTwoOnAWednesday) {
    // Today counts as the first of the 14 days, so the range goes back 13 days to 29 February,
    // whose week starts on Monday the 26th. The streak of two likewise covers the 12th and 13th.
    const auto monday = build(14, 2, "2024-03-13T10:00:00Z");
    ASSERT_EQ(monday.size(), 3u);  // rangeStart is Thursday 29 February
    EXPECT_EQ(monday[0].id, at("2024-02-26T00:00:00Z"));
    EXPECT_EQ(monday[1].id, at("2024-03-04T00:00:00Z"));
    EXPECT_EQ(monday[2].id, at("2024-03-11T00:00:00Z"));
    std::vector<std::int64_t> inStreak;
    for (const auto& week : monday) {
        for (const auto& day : week.days) {
            if (day.isInStreak) inStreak.push_back(day.dayOfMonth);
        }
    }
    EXPECT_EQ(inStreak, (std::vector<std::int64_t>{12, 13}));

    // The same range with Sunday weeks starts on 25 February, as each week begins one day earlier.
    const auto sunday = build(14, 2, "2024-03-13T10:00:00Z", sundayUTC);
    ASSERT_EQ(sunday.size(), 3u);
    EXPECT_EQ(sunday[0].id, at("2024-02-25T00:00:00Z"));
    EXPECT_EQ(sunday[2].id, at("2024-03-10T00:00:00Z"));
}

TEST(CalendarWeekTests, FiguresWidenTheRangeWithinTenYears) {
    struct Case {
        std::int64_t together, streak;
        std::size_t weeks;
        DiaryTime firstWeek;
    };
    // A streak of 16 goes back 15 days to 27 February, further than the two days together.
    // Negative figures leave the current week alone, and the extreme values show that neither end
    // of the integer range breaks the date arithmetic.
    const Case cases[] = {
        {2, 16, 3, at("2024-02-26T00:00:00Z")},  // the streak reaches further back
        {-5, -3, 1, at("2024-03-11T00:00:00Z")},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), 1,
         at("2024-03-11T00:00:00Z")},
        // 3,660 days before 2024-03-13 is Thursday 2014-03-06: its week starts 2014-03-03.
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 524,
         at("2014-03-03T00:00:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.together);
        const auto weeks = build(c.together, c.streak, "2024-03-13T10:00:00Z");
        ASSERT_EQ(weeks.size(), c.weeks);
        EXPECT_EQ(weeks.front().id, c.firstWeek);
    }
    const auto negative = build(-5, -3, "2024-03-13T10:00:00Z");
    for (const auto& day : negative.front().days) EXPECT_FALSE(day.isInStreak);
}

TEST(CalendarWeekTests, EntryDaysMoveTheFirstWeekOnlyFromThePast) {
    const DaySet entries{at("2024-02-20T00:00:00Z"), at("2024-03-15T00:00:00Z"), at("1970-01-05T00:00:00Z")};
    const DaySet locked{at("2024-03-12T00:00:00Z")};
    const auto weeks = build(1, 1, "2024-03-13T10:00:00Z", mondayUTC, {at("2024-02-20T00:00:00Z"), at("2024-03-15T00:00:00Z")}, locked);
    // Tuesday 20 February pulls the start back to Monday the 19th, giving the weeks of 19 and 26
    // February and 4 and 11 March. The future entry on the 15th adds no week.
    ASSERT_EQ(weeks.size(), 4u);
    EXPECT_EQ(weeks.front().id, at("2024-02-19T00:00:00Z"));
    const auto& current = weeks.back().days;
    EXPECT_TRUE(current[4].hasEntry && current[4].isFuture);    // Friday 15th
    EXPECT_TRUE(current[1].hasLockedEntry && !current[1].hasEntry);  // the sets are not cross-checked
    EXPECT_TRUE(weeks[0].days[1].hasEntry);

    // An entry day older than ten years does not stretch the calendar past them.
    EXPECT_EQ(build(1, 1, "2024-03-13T10:00:00Z", mondayUTC, entries).front().id, at("2014-03-03T00:00:00Z"));
}

TEST(CalendarWeekTests, ZonesWithAMissingMidnightOrAMissingDay) {
    // São Paulo skipped 00:00-01:00 on 4 November 2018: that day starts at 01:00 (03:00 UTC).
    const DiaryCalendar saoPaulo("America/Sao_Paulo", "pt_BR", Weekday::monday);
    EXPECT_EQ(saoPaulo.startOfDay(at("2018-11-04T12:00:00-02:00")), at("2018-11-04T03:00:00Z"));
    // Three days back from Tuesday 6 November reach Sunday the 4th, the last day of the previous
    // week, hence two weeks. The entry is found only if its date equals that day's real start,
    // 01:00 local time.
    const auto spWeeks = CalendarWeek::weeks({at("2018-11-04T03:00:00Z")}, {}, 3, 0, at("2018-11-06T12:00:00-02:00"), saoPaulo);
    ASSERT_EQ(spWeeks.size(), 2u);
    ASSERT_EQ(spWeeks[0].days.size(), 7u);
    EXPECT_EQ(spWeeks[0].days[6].date, at("2018-11-04T03:00:00Z"));
    EXPECT_EQ(spWeeks[0].days[6].dayOfMonth, 4);
    EXPECT_TRUE(spWeeks[0].days[6].hasEntry);
    // After the change local midnight is 02:00 UTC. Adding 24 hours to the 4th's start would give
    // 03:00 UTC and miss it.
    EXPECT_EQ(spWeeks[1].days[0].date, at("2018-11-05T02:00:00Z"));

    // Apia went from 29 to 31 December 2011: that week has six days, none twice.
    const DiaryCalendar apia("Pacific/Apia", "en_GB");
    const auto apiaWeeks = CalendarWeek::weeks({}, {}, 1, 1, at("2011-12-31T12:00:00+14:00"), apia);
    ASSERT_EQ(apiaWeeks.size(), 1u);
    std::vector<std::int64_t> days;
    for (const auto& day : apiaWeeks[0].days) days.push_back(day.dayOfMonth);
    // The week runs from Monday 26 December to Sunday 1 January without the 30th, so Saturday the
    // 31st, which is today, sits at index 4 instead of 5.
    EXPECT_EQ(days, (std::vector<std::int64_t>{26, 27, 28, 29, 31, 1}));
    EXPECT_TRUE(apiaWeeks[0].days[4].isToday && apiaWeeks[0].days[4].isInStreak);
}

}  // namespace
}  // namespace lumora::characterdiary
