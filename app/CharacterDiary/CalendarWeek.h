#pragma once

// The diary calendar: weeks of days from the start of the shared history to
// the current week, and the identity of the character whose diary it is.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "CharacterDiary/DiaryCalendar.h"
#include "CharacterDiary/DiaryEntry.h"

namespace lumora::characterdiary {

struct CharacterIdentity {
    std::string id;
    std::string name;
    bool operator==(const CharacterIdentity&) const = default;
};

struct CalendarDay {
    DiaryTime date;  // a start of day; the day's identity
    std::int64_t dayOfMonth = 0;
    bool isToday = false;
    bool hasEntry = false;
    bool hasLockedEntry = false;
    bool isInStreak = false;
    bool isFuture = false;

    bool operator==(const CalendarDay&) const = default;
};

using DaySet = std::unordered_set<DiaryTime, DiaryTimeHash>;

// How far back the shared history reaches at most: ten years of days.
inline constexpr std::int64_t kMaximumHistoryDays = 3660;

struct CalendarWeek {
    DiaryTime id;  // the week's first instant
    std::vector<CalendarDay> days;

    bool operator==(const CalendarWeek&) const = default;

    // Oldest week first, ending with the week of `now`. The days together and
    // the streak count today; values below 1 count as 1. The history reaches
    // back no more than kMaximumHistoryDays before today, whatever the figures
    // or the oldest entry day say. A day the calendar skips (a zone that
    // jumped over a date) is left out of its week rather than repeated.
    static std::vector<CalendarWeek> weeks(const DaySet& entryDays, const DaySet& lockedDays,
                                           std::int64_t daysTogether, std::int64_t streak, DiaryTime now,
                                           const DiaryCalendar& calendar);
};

}  // namespace lumora::characterdiary
