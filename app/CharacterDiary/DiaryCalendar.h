#pragma once

// The calendar diary days and weeks are computed in: Gregorian, in one time
// zone and locale, with the locale's first weekday unless one is given. A
// value: copies share one ICU calendar behind a lock, so a copy may cross
// threads. Every operation that can fail answers none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::characterdiary {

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
    // Whole years from `from` to `to` (negative when `to` is earlier).
    std::optional<std::int64_t> yearsBetween(DiaryTime from, DiaryTime to) const;

    bool operator==(const DiaryCalendar& other) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumora::characterdiary
