/*
 * Keeps a snapshot's entries unique and newest first, and derives its unread status. The
 * constructor sets up that order, and newestUnread relies on it by taking the first match.
 * markRead stores its result in summaryStatus, which status() then prefers over counting.
 */
#include "CharacterDiary/DiarySnapshot.h"

#include <algorithm>

namespace lumora::characterdiary {

const DiaryStatus DiaryStatus::empty{};

DiarySnapshot::DiarySnapshot(std::vector<DiaryEntry> list, std::optional<DiaryStats> stats,
                             std::optional<std::string> thought)
    : stats(std::move(stats)), thought(std::move(thought)) {
    std::vector<DiaryEntry> unique = IdentifiedCollection<DiaryEntry>(std::move(list)).elements();
    // Stable by the input position (std::stable_sort's buffer is deprecated in this library).
    std::vector<std::size_t> order(unique.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal dates fall back to the input position, which makes the order stable. Ids a (1 March),
    // b (3 March), a (5 March) first become a (5), b (3), and stay in that order.
    std::sort(order.begin(), order.end(), [&](std::size_t lhs, std::size_t rhs) {
        if (unique[lhs].date != unique[rhs].date) return unique[lhs].date > unique[rhs].date;
        return lhs < rhs;
    });
    std::vector<DiaryEntry> sorted;
    sorted.reserve(unique.size());
    for (const std::size_t index : order) sorted.push_back(std::move(unique[index]));
    entries = IdentifiedCollection<DiaryEntry>(std::move(sorted));
}

namespace diary_snapshot {

const DiaryEntry* newestUnread(const IdentifiedCollection<DiaryEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.access != DiaryEntry::Access::revealed) return &entry;
    }
    return nullptr;
}

}  // namespace diary_snapshot

DiaryStatus DiarySnapshot::status() const {
    DiaryStatus result;
    if (summaryStatus) {
        result.unreadCount = summaryStatus->unreadCount;
    } else {
        result.unreadCount = static_cast<std::int64_t>(std::count_if(
            entries.begin(), entries.end(), [](const DiaryEntry& e) { return e.access != DiaryEntry::Access::revealed; }));
    }
    const DiaryEntry* newest = diary_snapshot::newestUnread(entries);
    // An unread entry without an emotion falls through to the summary's.
    if (newest && newest->emotion) {
        result.newestUnreadEmotion = newest->emotion;
    } else if (summaryStatus) {
        result.newestUnreadEmotion = summaryStatus->newestUnreadEmotion;
    }
    return result;
}

bool DiarySnapshot::markRead(const std::string& entryId) {
    DiaryEntry* entry = entries.findMutable(entryId);
    if (entry == nullptr || entry->access == DiaryEntry::Access::revealed) return false;
    // Taken before the reveal: with three locked entries and no summary, this gives 3 and 2 is
    // stored. Counting afterwards would give 2 and store 1.
    const std::int64_t count = status().unreadCount;
    entry->access = DiaryEntry::Access::revealed;
    const DiaryEntry* newest = diary_snapshot::newestUnread(entries);
    summaryStatus = DiaryStatus{count > 0 ? count - 1 : 0, newest ? newest->emotion : std::nullopt};
    return true;
}

}  // namespace lumora::characterdiary
