#pragma once

// The live diary client: one actor holding every character's snapshot, its
// paging cursor and its subscribers, over four backend functions it never
// looks behind. Replies are applied only while the request they answer is
// still the newest of its kind for that character.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryClient.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "CharacterDiaryLive/DiaryResponseMapper.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "LumoraAPI/DiaryListEndpoint.h"
#include "LumoraAPI/DiaryReadEndpoint.h"
#include "LumoraAPI/DiarySummaryEndpoint.h"

namespace lumora::characterdiarylive {

// The backend calls the store makes; their failures pass through unchanged.
struct DiaryBackend {
    template <class T>
    using Task = concurrencykit::Task<T>;

    std::function<Task<lumoraapi::DiaryListResponse>(std::string characterId, std::int64_t limit,
                                                     std::optional<std::string> before)>
        fetchResponse;
    std::function<Task<lumoraapi::DiarySummaryResponse>(std::string characterId)> fetchSummary;
    std::function<Task<lumoraapi::DiaryReadResponse>(std::string characterId, std::vector<std::string> entryIds)>
        markReadRequest;
    std::function<Task<void>(std::string characterId)> resetMemory;
};

class DiaryLiveStore : public std::enable_shared_from_this<DiaryLiveStore> {
public:
    template <class T>
    using Task = concurrencykit::Task<T>;
    using Snapshot = characterdiary::DiarySnapshot;
    using Snapshots = concurrencykit::AsyncStream<Snapshot>;

    static constexpr std::int64_t pageLimit = 200;
    // A server that keeps claiming more cannot page one call for ever; the
    // next call continues where this one stopped.
    static constexpr int maxPagesPerCall = 25;

    // `executor` is the actor's; a serial queue on the global pool when absent.
    static std::shared_ptr<DiaryLiveStore> make(DiaryBackend backend,
                                                std::shared_ptr<concurrencykit::Executor> executor = nullptr);

    // The first page and the summary, in parallel. A load overtaken by a newer
    // list request (or a clear) gives the snapshot stored then.
    Task<Snapshot> load(std::string characterId);
    // Pages back until the oldest entry is before `date`, there are no more,
    // or maxPagesPerCall pages were fetched. Overtaken: returns quietly.
    Task<void> loadOlder(std::string characterId, characterdiary::DiaryTime date);
    // Reveals at once; a failed request is remembered and sent again by the
    // next first page, which shows the entry revealed meanwhile.
    Task<void> markRead(std::string characterId, std::string entryId);
    Task<void> refreshSummary(std::string characterId);
    Task<void> reset(std::string characterId);
    // The stored snapshot (if any), then each one stored; buffers the newest one.
    Task<Snapshots> updates(std::string characterId);
    Task<void> clearCache();
    // How many streams watch the character.
    Task<std::size_t> subscriberCount(std::string characterId);

    struct Token;
    DiaryLiveStore(Token, DiaryBackend backend, std::shared_ptr<concurrencykit::Executor> executor);

private:
    struct Pagination {
        bool hasMore = false;
        std::optional<std::string> nextBefore;
    };
    using RequestID = std::uint64_t;
    using Self = std::shared_ptr<DiaryLiveStore>;

    static Task<Snapshot> loadIn(Self self, std::string characterId);
    static Task<Snapshot> loadFirstPageIn(Self self, std::string characterId);
    static Task<void> loadOlderIn(Self self, std::string characterId, characterdiary::DiaryTime date);
    static Task<void> markReadIn(Self self, std::string characterId, std::string entryId);
    static Task<void> refreshSummaryIn(Self self, std::string characterId);
    static Task<void> resetIn(Self self, std::string characterId);
    static Task<Snapshots> updatesIn(Self self, std::string characterId);
    static Task<void> clearCacheIn(Self self);
    static Task<std::size_t> subscriberCountIn(Self self, std::string characterId);
    static Task<void> resendPendingReadsIn(Self self, std::string characterId, std::vector<std::string> entryIds);
    static Task<void> removeSubscriberIn(std::weak_ptr<DiaryLiveStore> store, std::uint64_t token,
                                         std::string characterId);

    bool needsOlderPage(const std::string& characterId, characterdiary::DiaryTime date) const;
    Snapshot keepingSummary(Snapshot mapped, const std::string& characterId) const;
    void invalidateRequests(const std::string& characterId);
    void store(const std::string& characterId, Snapshot snapshot);
    // Throws CancellationError when the caller was cancelled; false when overtaken.
    bool stillCurrent(const std::map<std::string, RequestID>& ids, const std::string& characterId,
                      RequestID id) const;

    DiaryResponseMapper mapper_;
    DiaryBackend backend_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    std::map<std::string, Snapshot> snapshots_;
    std::map<std::string, Pagination> pagination_;
    std::map<std::string, std::map<std::uint64_t, concurrencykit::StreamContinuation<Snapshot>>> broadcasters_;
    std::map<std::string, RequestID> listRequestIDs_;
    std::map<std::string, RequestID> summaryRequestIDs_;
    // Entries revealed here whose mark-read the server has not confirmed.
    std::map<std::string, std::set<std::string>> pendingReads_;
    RequestID nextRequestID_ = 1;
    std::uint64_t nextToken_ = 1;
};

// The diary client over one live store.
characterdiary::DiaryClient makeLiveDiaryClient(DiaryBackend backend,
                                                std::shared_ptr<concurrencykit::Executor> executor = nullptr);

}  // namespace lumora::characterdiarylive
