/*
 * Builds the diary's calendar, whole weeks from the start of the history to the current week, by
 * fixing the first day and then stepping week by week through the given calendar. The start is the
 * earlier of the day derived from the counts and the oldest entry day, limited to the maximum
 * history. All day arithmetic goes through the calendar, whose failures end the build early or
 * skip a day.
 */
#include "CharacterDiary/CalendarWeek.h"

#include <algorithm>

namespace lumora::characterdiary {

std::vector<CalendarWeek> CalendarWeek::weeks(const DaySet& entryDays, const DaySet& lockedDays,
                                              std::int64_t daysTogether, std::int64_t streak, DiaryTime now,
                                              const DiaryCalendar& calendar) {
    const auto today = calendar.startOfDay(now);
    if (!today) return {};
    // Today counts as day one: 10 days together and a streak of 3 give a span of 10 and reach back
    // 9 days.
    const std::int64_t span = std::max<std::int64_t>(std::max<std::int64_t>(daysTogether, 1), streak);
    const std::int64_t back = std::min<std::int64_t>(span - 1, kMaximumHistoryDays);
    const auto rangeStart = calendar.addingDays(*today, -back);
    if (!rangeStart) return {};
    const auto oldestAllowed = calendar.addingDays(*today, -kMaximumHistoryDays);

    std::optional<DiaryTime> streakStart;
    if (streak >= 1) {
        // A streak of 3 starts two days before today, a streak of 1 today. The cap puts the
        // earliest start exactly kMaximumHistoryDays back.
        streakStart = calendar.addingDays(*today, 1 - std::min<std::int64_t>(streak, kMaximumHistoryDays + 1));
    }

    std::optional<DiaryTime> earliest;
    for (const DiaryTime member : entryDays) {
        const auto day = calendar.startOfDay(member);
        // Entries dated after today do not affect where the history starts.
        if (!day || *day > *today) continue;
        if (!earliest || *day < *earliest) earliest = *day;
    }
    DiaryTime firstDay = (earliest && *earliest < *rangeStart) ? *earliest : *rangeStart;
    if (oldestAllowed && firstDay < *oldestAllowed) firstDay = *oldestAllowed;

    DiaryTime weekStart = calendar.startOfWeek(firstDay).value_or(firstDay);
    const DiaryTime currentWeekStart = calendar.startOfWeek(*today).value_or(*today);

    std::vector<CalendarWeek> result;
    while (weekStart <= currentWeekStart) {
        CalendarWeek week{weekStart, {}};
        week.days.reserve(7);
        for (int i = 0; i < 7; ++i) {
            const auto day = calendar.day(weekStart, i);
            if (!day) continue;
            // Days must strictly ascend; one that does not is a repeat and is dropped.
            if (!week.days.empty() && week.days.back().date >= day->start) continue;
            week.days.push_back(CalendarDay{
                .date = day->start,
                .dayOfMonth = day->dayOfMonth,
                .isToday = day->start == *today,
                .hasEntry = entryDays.contains(day->start),
                .hasLockedEntry = lockedDays.contains(day->start),
                .isInStreak = streakStart && *streakStart <= day->start && day->start <= *today,
                .isFuture = day->start > *today,
            });
        }
        result.push_back(std::move(week));
        const auto next = calendar.addingWeeks(weekStart, 1);
        // Without progress the loop would never end.
        if (!next || *next <= weekStart) break;
        weekStart = *next;
    }
    return result;
}

}  // namespace lumora::characterdiary
