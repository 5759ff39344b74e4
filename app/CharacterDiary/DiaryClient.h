#pragma once

// The diary's service: a record of replaceable operations. Every operation
// may be called from any task. The default record is the unimplemented
// client: each operation reports an issue and fails (or ends, or returns).

#include <functional>
#include <string>

#include "CharacterDiary/DiaryAnalytics.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::characterdiary {

struct DiaryClient {
    template <class T>
    using Task = concurrencykit::Task<T>;
    using Snapshots = concurrencykit::AsyncStream<DiarySnapshot>;

    std::function<Task<DiarySnapshot>(std::string characterId)> load;
    // Loads pages until the oldest entry is before `date` or there are no more.
    std::function<Task<void>(std::string characterId, DiaryTime date)> loadOlder;
    std::function<Task<void>(std::string characterId, std::string entryId)> markRead;
    std::function<Task<void>(std::string characterId)> refreshSummary;
    std::function<Task<void>(std::string characterId)> resetMemory;
    // The snapshot held now (if any), then each new one; a slow reader gets the newest.
    std::function<Task<Snapshots>(std::string characterId)> updates;
    std::function<Task<void>()> clearCache;
    // Returns at once, never fails.
    std::function<void(const DiaryAnalytics&)> track;

    DiaryClient();
    DiaryClient(decltype(load) load, decltype(loadOlder) loadOlder, decltype(markRead) markRead,
                decltype(refreshSummary) refreshSummary, decltype(resetMemory) resetMemory,
                decltype(updates) updates, decltype(clearCache) clearCache, decltype(track) track);
};

}  // namespace lumora::characterdiary
