/*
 * Derives the diary screen's values from a snapshot: entries are filtered and grouped by local
 * start of day, and that grouping yields the pager days and calendar weeks. Contents are not
 * edited in place; a change builds a new one through the same constructor, so the derived parts
 * stay consistent.
 */
#include "CharacterDiary/DiaryContent.h"

namespace lumora::characterdiary {

DiaryContent DiaryContent::empty() { return DiaryContent(DiaryCalendar::live()); }

DiaryContent::DiaryContent(const DiarySnapshot& snapshot, DiaryTime now, DiaryCalendar calendar)
    : stats_(snapshot.stats), thought_(snapshot.thought), calendar_(std::move(calendar)) {
    const auto today = calendar_.startOfDay(now);
    DaySet entryDays;
    DaySet lockedDays;
    std::vector<DiaryEntry> kept;
    kept.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) {
        const auto day = calendar_.startOfDay(entry.date);
        // Compares starts of day, so an entry dated later today stays and one from tomorrow is
        // dropped. If today cannot be computed, no entry is kept.
        if (!day || !today || *day > *today) continue;
        kept.push_back(entry);
        entriesByDay_[*day].push_back(entry);
        entryDays.insert(*day);
        if (entry.access == DiaryEntry::Access::locked) lockedDays.insert(*day);
    }
    entries_ = IdentifiedCollection<DiaryEntry>(std::move(kept));

    pagerDays_.reserve(entriesByDay_.size() + 1);
    for (const auto& [day, list] : entriesByDay_) pagerDays_.push_back(day);
    // The map yields its days in ascending order and later days were dropped above, so appending
    // today keeps the list sorted.
    if (today && !entriesByDay_.contains(*today)) pagerDays_.push_back(*today);

    const std::int64_t daysTogether = stats_ ? stats_->daysTogether : 0;
    const std::int64_t streak = stats_ ? stats_->streak.value_or(0) : 0;
    weeks_ = CalendarWeek::weeks(entryDays, lockedDays, daysTogether, streak, now, calendar_);
}

std::vector<DiaryEntry> DiaryContent::entries(DiaryTime on) const {
    const auto day = calendar_.startOfDay(on);
    if (!day) return {};
    const auto found = entriesByDay_.find(*day);
    return found == entriesByDay_.end() ? std::vector<DiaryEntry>{} : found->second;
}

// Starts from the entries already filtered, leaving this content unchanged. An entry dated after
// today at `now` is filtered out again by the constructor.
DiaryContent DiaryContent::upsert(DiaryEntry entry, DiaryTime now) const {
    IdentifiedCollection<DiaryEntry> updated = entries_;
    updated.upsert(std::move(entry));
    return DiaryContent(DiarySnapshot(updated.elements(), stats_, thought_), now, calendar_);
}

}  // namespace lumora::characterdiary
