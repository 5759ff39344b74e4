#pragma once

// What the diary service knows about one character's diary at one moment.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/IdentifiedCollection.h"

namespace lumora::characterdiary {

struct DiaryStats {
    std::int64_t daysTogether = 0;
    std::optional<std::int64_t> streak;
    bool operator==(const DiaryStats&) const = default;
};

struct DiaryStatus {
    std::int64_t unreadCount = 0;
    std::optional<DiaryEmotion> newestUnreadEmotion;
    bool operator==(const DiaryStatus&) const = default;

    static const DiaryStatus empty;
};

struct DiarySnapshot {
    IdentifiedCollection<DiaryEntry> entries;  // newest first
    std::optional<DiaryStats> stats;
    std::optional<std::string> thought;
    std::optional<DiaryStatus> summaryStatus;

    DiarySnapshot() = default;
    // De-duplicates by id (a later entry replaces the earlier one in its
    // place), then sorts newest first, stably.
    DiarySnapshot(std::vector<DiaryEntry> entries, std::optional<DiaryStats> stats, std::optional<std::string> thought);

    // The summary's count when there is one, else the unread entries'; the
    // newest unread entry's mood, else the summary's.
    DiaryStatus status() const;

    // Reveals one locked entry and records the status it leaves (never below
    // 0 unread). True when the snapshot changed.
    bool markRead(const std::string& entryId);

    bool operator==(const DiarySnapshot&) const = default;
};

}  // namespace lumora::characterdiary
