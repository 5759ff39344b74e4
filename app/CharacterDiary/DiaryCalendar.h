#pragma once

// The calendar diary days and weeks are computed in: Gregorian, in one time
// zone and locale, with the locale's first weekday unless one is given. A
// value: copies share one ICU calendar behind a lock, so a copy may cross
// threads. Every operation that can fail answers none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/utypes.h>

#include "CharacterDiary/DiaryEntry.h"

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace lumora::characterdiary {

// A start of day and its day of the month.
struct DiaryDay {
    DiaryTime start;
    std::int64_t dayOfMonth = 0;
};

enum class Weekday : std::uint8_t { sunday = 1, monday, tuesday, wednesday, thursday, friday, saturday };

class DiaryCalendar {
public:
    // An unknown zone identifier is read as UTC (ICU's unknown zone), an unknown locale as the root locale.
    DiaryCalendar(std::string timeZone, std::string locale, std::optional<Weekday> firstWeekday = std::nullopt);

    // The process's zone (read now) and the locale of LC_TIME.
    static DiaryCalendar live();

    const std::string& timeZone() const noexcept;
    const std::string& locale() const noexcept;
    Weekday firstWeekday() const noexcept;

    std::optional<DiaryTime> startOfDay(DiaryTime time) const;
    std::optional<DiaryTime> addingDays(DiaryTime time, std::int64_t days) const;
    std::optional<DiaryTime> addingWeeks(DiaryTime time, std::int64_t weeks) const;
    // The start of the week (from the first weekday) that contains `time`.
    std::optional<DiaryTime> startOfWeek(DiaryTime time) const;
    std::optional<std::int64_t> dayOfMonth(DiaryTime time) const;
    // The day `days` days after the one containing `time`, in one step.
    std::optional<DiaryDay> day(DiaryTime time, std::int64_t days = 0) const;
    // Whole years from `from` to `to` (negative when `to` is earlier).
    std::optional<std::int64_t> yearsBetween(DiaryTime from, DiaryTime to) const;

    bool operator==(const DiaryCalendar& other) const;

private:
    struct Shared;
    // Runs `compute` on the shared calendar set to `time`, under its lock.
    template <class F>
    auto at(DiaryTime time, F&& compute) const
        -> decltype(compute(std::declval<icu::Calendar&>(), std::declval<UErrorCode&>()));

    std::shared_ptr<Shared> shared_;
};

}  // namespace lumora::characterdiary
