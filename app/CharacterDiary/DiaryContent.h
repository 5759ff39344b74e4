#pragma once

// Everything the diary screen shows, derived in one step from a snapshot,
// the current time and a calendar.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/CalendarWeek.h"
#include "CharacterDiary/DiaryCalendar.h"
#include "CharacterDiary/DiarySnapshot.h"

namespace lumora::characterdiary {

class DiaryContent {
public:
    // Before anything is loaded: nothing at all, not even today in the pager.
    static DiaryContent empty();

    DiaryContent(const DiarySnapshot& snapshot, DiaryTime now, DiaryCalendar calendar);

    const IdentifiedCollection<DiaryEntry>& entries() const noexcept { return entries_; }
    const std::optional<DiaryStats>& stats() const noexcept { return stats_; }
    const std::optional<std::string>& thought() const noexcept { return thought_; }
    const std::vector<CalendarWeek>& weeks() const noexcept { return weeks_; }
    // Every day with entries, and today; ascending.
    const std::vector<DiaryTime>& pagerDays() const noexcept { return pagerDays_; }
    const DiaryCalendar& calendar() const noexcept { return calendar_; }
    const std::map<DiaryTime, std::vector<DiaryEntry>>& entriesByDay() const noexcept { return entriesByDay_; }

    // The entries of the day containing `time`, in the content's order.
    std::vector<DiaryEntry> entries(DiaryTime on) const;

    // Puts `entry` in (replacing the one with its id in place, or appending)
    // and derives everything again at `now`.
    DiaryContent upsert(DiaryEntry entry, DiaryTime now) const;

    bool operator==(const DiaryContent&) const = default;

private:
    explicit DiaryContent(DiaryCalendar calendar) : calendar_(std::move(calendar)) {}

    IdentifiedCollection<DiaryEntry> entries_;
    std::optional<DiaryStats> stats_;
    std::optional<std::string> thought_;
    std::vector<CalendarWeek> weeks_;
    std::vector<DiaryTime> pagerDays_;
    DiaryCalendar calendar_;
    std::map<DiaryTime, std::vector<DiaryEntry>> entriesByDay_;
};

}  // namespace lumora::characterdiary
