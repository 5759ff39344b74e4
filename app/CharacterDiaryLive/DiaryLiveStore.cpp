/*
 * Caches each character's diary in front of the backend and publishes changes to subscribers. The
 * public methods hand over to static coroutines that move onto one executor before they touch the
 * maps, which have no lock. A list or summary request records a fresh id before it awaits the
 * backend and writes its reply only while that id is still the recorded one, so overtaken replies
 * are dropped. Accepted replies and local reads go through store, which saves the snapshot and
 * yields it to the character's streams. Reads that failed to reach the server wait in
 * pendingReads_ for a later request to settle them.
 */
#include "CharacterDiaryLive/DiaryLiveStore.h"

#include <exception>

#include "CharacterDiaryLive/DiaryClientLiveError.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::characterdiarylive {

namespace ck = concurrencykit;
using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;
using characterdiary::DiaryTime;

// Completed only in this file, so code elsewhere cannot create a Token and has to go through make.
// The constructor can then be reachable for make_shared, while every store is owned by a
// shared_ptr, as shared_from_this requires.
struct DiaryLiveStore::Token {};

namespace diary_live_store {

// Raised inside the store when a reply was overtaken by a newer request.
struct Superseded {};

}  // namespace diary_live_store

using diary_live_store::Superseded;

DiaryLiveStore::DiaryLiveStore(Token, DiaryBackend backend, std::shared_ptr<ck::Executor> executor)
    : backend_(std::move(backend)), executor_(std::move(executor)) {}

std::shared_ptr<DiaryLiveStore> DiaryLiveStore::make(DiaryBackend backend, std::shared_ptr<ck::Executor> executor) {
    // The maps rely on jobs running one at a time, so an executor passed in has to be serial like
    // this default.
    if (!executor) executor = ck::SerialExecutor::make("DiaryLiveStore", ck::globalExecutor());
    return std::make_shared<DiaryLiveStore>(Token{}, std::move(backend), std::move(executor));
}

// This and the methods below pass a shared_ptr into a static coroutine, whose frame keeps it. The
// store therefore lives until the work ends, even if the caller lets go of it; a member coroutine
// would hold only a raw this.
DiaryLiveStore::Task<DiarySnapshot> DiaryLiveStore::load(std::string characterId) {
    return loadIn(shared_from_this(), std::move(characterId));
}
DiaryLiveStore::Task<void> DiaryLiveStore::loadOlder(std::string characterId, DiaryTime date) {
    return loadOlderIn(shared_from_this(), std::move(characterId), date);
}
DiaryLiveStore::Task<void> DiaryLiveStore::markRead(std::string characterId, std::string entryId) {
    return markReadIn(shared_from_this(), std::move(characterId), std::move(entryId));
}
DiaryLiveStore::Task<void> DiaryLiveStore::refreshSummary(std::string characterId) {
    return refreshSummaryIn(shared_from_this(), std::move(characterId));
}
DiaryLiveStore::Task<void> DiaryLiveStore::reset(std::string characterId) {
    return resetIn(shared_from_this(), std::move(characterId));
}
DiaryLiveStore::Task<DiaryLiveStore::Snapshots> DiaryLiveStore::updates(std::string characterId) {
    return updatesIn(shared_from_this(), std::move(characterId));
}
DiaryLiveStore::Task<void> DiaryLiveStore::clearCache() { return clearCacheIn(shared_from_this()); }
DiaryLiveStore::Task<std::size_t> DiaryLiveStore::subscriberCount(std::string characterId) {
    return subscriberCountIn(shared_from_this(), std::move(characterId));
}

DiaryLiveStore::Task<std::size_t> DiaryLiveStore::subscriberCountIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    const auto subscribers = self->broadcasters_.find(characterId);
    co_return subscribers == self->broadcasters_.end() ? 0 : subscribers->second.size();
}

// Called after a backend reply and before anything is written. Throws if the task was cancelled;
// returns false if a newer request replaced the id or clearCache removed it. The callers answer
// false differently: a first page throws Superseded, an older page returns quietly, a summary
// throws a cancellation.
bool DiaryLiveStore::stillCurrent(const std::map<std::string, RequestID>& ids, const std::string& characterId,
                                  RequestID id) const {
    ck::checkCancellation();
    const auto found = ids.find(characterId);
    return found != ids.end() && found->second == id;
}

// Every snapshot that enters the cache comes through here, so the cache and the streams cannot
// disagree. Writing to snapshots_ directly would leave subscribers on the old value.
void DiaryLiveStore::store(const std::string& characterId, DiarySnapshot snapshot) {
    auto& stored = snapshots_[characterId];
    stored = std::move(snapshot);
    const auto subscribers = broadcasters_.find(characterId);
    if (subscribers == broadcasters_.end()) return;
    for (const auto& [token, continuation] : subscribers->second) continuation.yield(stored);
}

void DiaryLiveStore::invalidateRequests(const std::string& characterId) {
    // The new ids belong to no request, so whatever is in flight for this character fails
    // stillCurrent. One counter serves both maps and is never reset, so an old id cannot match
    // again.
    listRequestIDs_[characterId] = nextRequestID_++;
    summaryRequestIDs_[characterId] = nextRequestID_++;
    pagination_.erase(characterId);
}

// A list page must not wipe what the summary request brought, so stats, thought and status carry
// over from the stored snapshot. That lets the two replies arrive in either order.
DiarySnapshot DiaryLiveStore::keepingSummary(DiarySnapshot mapped, const std::string& characterId) const {
    const auto stored = snapshots_.find(characterId);
    if (stored == snapshots_.end()) return mapped;
    mapped.stats = stored->second.stats;
    mapped.thought = stored->second.thought;
    mapped.summaryStatus = stored->second.summaryStatus;
    return mapped;
}

bool DiaryLiveStore::needsOlderPage(const std::string& characterId, DiaryTime date) const {
    const auto paging = pagination_.find(characterId);
    // No paging record means that no first page has arrived since the last one was requested, or
    // that the record was dropped by a reset or a cleared cache; either way there is no cursor to
    // continue from.
    if (paging == pagination_.end() || !paging->second.hasMore) return false;
    const auto stored = snapshots_.find(characterId);
    if (stored == snapshots_.end() || stored->second.entries.empty()) return true;
    const auto& entries = stored->second.entries;
    // Entries are sorted newest first, so the last is the oldest. Paging goes on until an entry
    // strictly older than date is held: with date at March 4, 00:00, an oldest entry at exactly
    // that time still asks for another page, since more may share the moment.
    return entries[entries.size() - 1].date >= date;
}

DiaryLiveStore::Task<DiarySnapshot> DiaryLiveStore::loadIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    // The page and the summary are fetched side by side as separate tasks. Cancelling the load
    // does not by itself reach them, hence the handlers below that pass the cancellation on.
    auto page = ck::spawn(self->executor_, loadFirstPageIn(self, characterId));
    auto summary = ck::spawn(self->executor_, [self, characterId]() -> Task<void> {
        try {
            co_await refreshSummaryIn(self, characterId);
        } catch (...) {
            // The page is what a load reports; the summary comes with the next refresh.
        }
    });
    std::optional<DiarySnapshot> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await ck::withCancellationHandler(page.value(), [page, summary] {
            page.cancel();
            summary.cancel();
        });
    } catch (const Superseded&) {
        // The newer request publishes its own snapshot.
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed page makes the summary pointless, but it is still awaited so that no task of
        // this load is left running when the error goes out.
        summary.cancel();
        co_await summary.value();
        std::rethrow_exception(failure);
    }
    co_await ck::withCancellationHandler(summary.value(), [summary] { summary.cancel(); });
    // The stored snapshot comes first because it may hold the summary, or a newer request's page,
    // which loaded lacks. loaded serves if the cache was cleared meanwhile, and an empty snapshot
    // if this page was overtaken and nothing is stored.
    const auto stored = self->snapshots_.find(characterId);
    if (stored != self->snapshots_.end()) co_return stored->second;
    co_return loaded ? std::move(*loaded) : DiarySnapshot();
}

DiaryLiveStore::Task<DiarySnapshot> DiaryLiveStore::loadFirstPageIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    const RequestID id = self->nextRequestID_++;
    self->listRequestIDs_[characterId] = id;
    // Without a paging record loadOlder does nothing, so it cannot continue from an old cursor
    // while this page is on its way. If the fetch fails, the record stays absent until a later
    // first page succeeds.
    self->pagination_.erase(characterId);

    auto reply = co_await self->backend_.fetchResponse(characterId, pageLimit, std::nullopt);
    if (!self->stillCurrent(self->listRequestIDs_, characterId, id)) throw Superseded{};

    auto mapped = self->mapper_.snapshot(reply, characterId);
    auto snapshot = self->keepingSummary(std::move(mapped), characterId);

    // Reads the server has not confirmed: a page showing the entry read
    // confirms it; a locked one stays revealed here and is sent again.
    std::vector<std::string> resend;
    // Say a, b and c are pending, and the page shows a revealed, b locked and c not at all. Then a
    // is dropped from the set, b is revealed in the snapshot, and b and c are both sent again.
    if (auto pending = self->pendingReads_.find(characterId); pending != self->pendingReads_.end()) {
        for (auto it = pending->second.begin(); it != pending->second.end();) {
            const DiaryEntry* entry = snapshot.entries.find(*it);
            if (entry && entry->access == DiaryEntry::Access::revealed) {
                // erase returns the next iterator, so this branch must skip the increment below.
                it = pending->second.erase(it);
                continue;
            }
            snapshot.markRead(*it);
            resend.push_back(*it);
            ++it;
        }
        if (pending->second.empty()) self->pendingReads_.erase(pending);
    }

    self->pagination_[characterId] = Pagination{reply.hasMore, reply.nextBefore};
    self->store(characterId, snapshot);
    if (!resend.empty()) {
        // Not awaited: the load returns without waiting for the resend, and a failure there does
        // not fail the load.
        ck::spawn(self->executor_, resendPendingReadsIn(self, characterId, std::move(resend)));
    }
    co_return snapshot;
}

DiaryLiveStore::Task<void> DiaryLiveStore::resendPendingReadsIn(Self self, std::string characterId,
                                                                std::vector<std::string> entryIds) {
    co_await ck::on(self->executor_);
    try {
        co_await self->backend_.markReadRequest(characterId, entryIds);
    } catch (...) {
        co_return;  // still pending: the next first page tries again
    }
    // Looked up again after the await, because a reset or a cleared cache may have removed the set
    // in the meantime.
    auto pending = self->pendingReads_.find(characterId);
    if (pending == self->pendingReads_.end()) co_return;
    for (const auto& entryId : entryIds) pending->second.erase(entryId);
    if (pending->second.empty()) self->pendingReads_.erase(pending);
}

DiaryLiveStore::Task<void> DiaryLiveStore::loadOlderIn(Self self, std::string characterId, DiaryTime date) {
    co_await ck::on(self->executor_);
    if (!self->needsOlderPage(characterId, date)) co_return;
    const auto cursorOf = [&]() -> std::string {
        const auto paging = self->pagination_.find(characterId);
        if (paging == self->pagination_.end() || !paging->second.nextBefore) {
            // Reached when the last reply promised more but gave no cursor to fetch it with.
            throw DiaryClientLiveError::invalidContinuation();
        }
        return *paging->second.nextBefore;
    };
    std::string cursor = cursorOf();
    // Only a call that fetches takes over the list: one that fetches nothing
    // must not overtake a first page in flight.
    const RequestID id = self->nextRequestID_++;
    self->listRequestIDs_[characterId] = id;

    // The cap bounds one call even if date lies far back. Running out of pages is not an error:
    // the paging record is saved after each page, so the next call goes on from there.
    for (int page = 0; page < maxPagesPerCall; ++page) {
        auto reply = co_await self->backend_.fetchResponse(characterId, pageLimit, cursor);
        if (!self->stillCurrent(self->listRequestIDs_, characterId, id)) co_return;

        if (reply.entries.empty()) {
            if (reply.hasMore) throw DiaryClientLiveError::invalidContinuation();
            // An empty last page: nothing older exists.
            self->pagination_[characterId] = Pagination{false, reply.nextBefore};
            co_return;
        }
        // A cursor equal to the one just used would fetch the same page over and over, so it
        // counts as a broken reply, as does a missing one.
        if (reply.hasMore && (!reply.nextBefore || *reply.nextBefore == cursor)) {
            throw DiaryClientLiveError::invalidContinuation();
        }
        auto mapped = self->mapper_.snapshot(reply, characterId);

        std::vector<DiaryEntry> entries(mapped.entries.begin(), mapped.entries.end());
        DiarySnapshot snapshot;
        if (const auto stored = self->snapshots_.find(characterId); stored != self->snapshots_.end()) {
            // The stored entries go after the page's. For a repeated id the later copy is the one
            // kept, so an entry already revealed here is not locked again by the server's older
            // view.
            entries.insert(entries.end(), stored->second.entries.begin(), stored->second.entries.end());
            snapshot = DiarySnapshot(std::move(entries), stored->second.stats, stored->second.thought);
            snapshot.summaryStatus = stored->second.summaryStatus;
        } else {
            snapshot = DiarySnapshot(std::move(entries), std::nullopt, std::nullopt);
        }
        self->pagination_[characterId] = Pagination{reply.hasMore, reply.nextBefore};
        // Stored before the next fetch, so the pages already received stay even if a later one
        // fails.
        self->store(characterId, std::move(snapshot));

        if (!self->needsOlderPage(characterId, date)) co_return;
        cursor = cursorOf();
    }
}

DiaryLiveStore::Task<void> DiaryLiveStore::refreshSummaryIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    const auto statusNow = [&]() -> std::optional<characterdiary::DiaryStatus> {
        const auto stored = self->snapshots_.find(characterId);
        return stored == self->snapshots_.end() ? std::nullopt : stored->second.summaryStatus;
    };
    // Remembered before the request so that a change made during the await can be told apart from
    // the value it started with.
    const auto previous = statusNow();
    const RequestID id = self->nextRequestID_++;
    self->summaryRequestIDs_[characterId] = id;

    auto reply = co_await self->backend_.fetchSummary(characterId);
    if (!self->stillCurrent(self->summaryRequestIDs_, characterId, id)) throw ck::CancellationError();

    const auto stored = self->snapshots_.find(characterId);
    auto result = self->mapper_.applying(reply, stored == self->snapshots_.end() ? DiarySnapshot() : stored->second,
                                         characterId);
    // A local change made meanwhile (a mark-read) wins over the server's count.
    if (const auto current = statusNow(); current != previous) result.summaryStatus = current;
    self->store(characterId, std::move(result));
}

DiaryLiveStore::Task<void> DiaryLiveStore::markReadIn(Self self, std::string characterId, std::string entryId) {
    co_await ck::on(self->executor_);
    // The entry is revealed and published before the server is asked, so subscribers need not wait
    // for the reply. If nothing is stored, or markRead finds nothing to change, the request is
    // sent all the same.
    if (const auto stored = self->snapshots_.find(characterId); stored != self->snapshots_.end()) {
        DiarySnapshot copy = stored->second;
        if (copy.markRead(entryId)) self->store(characterId, std::move(copy));
    }
    lumoraapi::DiaryReadResponse reply;
    try {
        reply = co_await self->backend_.markReadRequest(characterId, {entryId});
    } catch (...) {
        // The entry stays revealed here; the next first page sends it again.
        self->pendingReads_[characterId].insert(entryId);
        throw;
    }
    // Done before the cancellation and persona checks below, so a read the backend answered is not
    // queued again just because one of them throws.
    if (auto pending = self->pendingReads_.find(characterId); pending != self->pendingReads_.end()) {
        pending->second.erase(entryId);
        if (pending->second.empty()) self->pendingReads_.erase(pending);
    }
    ck::checkCancellation();
    if (reply.personaId != characterId) throw DiaryClientLiveError::personaMismatch(characterId, reply.personaId);
}

DiaryLiveStore::Task<void> DiaryLiveStore::resetIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    // Invalidated twice: here, so that replies requested before the reset are dropped, and again
    // afterwards for requests started while it ran. Either could otherwise bring back entries that
    // the reset removed. If the backend call throws, the cached snapshot stays, but older pages
    // need a new first page.
    self->invalidateRequests(characterId);
    co_await self->backend_.resetMemory(characterId);
    self->invalidateRequests(characterId);
    // The server forgot the character, and with it every read still to send.
    self->pendingReads_.erase(characterId);
    self->store(characterId, DiarySnapshot());
}

DiaryLiveStore::Task<DiaryLiveStore::Snapshots> DiaryLiveStore::updatesIn(Self self, std::string characterId) {
    co_await ck::on(self->executor_);
    auto [stream, continuation] = ck::makeStream<DiarySnapshot>(ck::BufferingPolicy::bufferingNewest(1));
    const std::uint64_t token = self->nextToken_++;
    // A new subscriber gets the current snapshot at once. There is no suspension between this and
    // the registration below, so on a serial executor no store can slip in between and be missed.
    if (const auto stored = self->snapshots_.find(characterId); stored != self->snapshots_.end()) {
        continuation.yield(stored->second);
    }
    // The callback holds the store weakly because the store owns the continuation; a strong
    // pointer would form a cycle. The removal is spawned on the executor, as a stream may end on
    // any thread.
    continuation.setOnTermination(
        [weak = std::weak_ptr<DiaryLiveStore>(self), executor = self->executor_, token, characterId](ck::StreamTermination) {
            ck::spawn(executor, removeSubscriberIn(weak, token, characterId));
        });
    self->broadcasters_[characterId].emplace(token, std::move(continuation));
    co_return std::move(stream);
}

DiaryLiveStore::Task<void> DiaryLiveStore::removeSubscriberIn(std::weak_ptr<DiaryLiveStore> store, std::uint64_t token,
                                                              std::string characterId) {
    auto self = store.lock();
    if (!self) co_return;
    co_await ck::on(self->executor_);
    const auto subscribers = self->broadcasters_.find(characterId);
    if (subscribers == self->broadcasters_.end()) co_return;
    subscribers->second.erase(token);
    // Dropping the empty map keeps characters without subscribers from piling up;
    // subscriberCountIn reads a missing one as 0.
    if (subscribers->second.empty()) self->broadcasters_.erase(subscribers);
}

DiaryLiveStore::Task<void> DiaryLiveStore::clearCacheIn(Self self) {
    co_await ck::on(self->executor_);
    // With no recorded id left, every request in flight fails stillCurrent and cannot refill the
    // cache. The subscribers are kept: they receive an empty snapshot and go on listening.
    self->listRequestIDs_.clear();
    self->summaryRequestIDs_.clear();
    self->pagination_.clear();
    self->snapshots_.clear();
    self->pendingReads_.clear();
    for (const auto& [characterId, subscribers] : self->broadcasters_) {
        for (const auto& [token, continuation] : subscribers) continuation.yield(DiarySnapshot());
    }
}

characterdiary::DiaryClient makeLiveDiaryClient(DiaryBackend backend, std::shared_ptr<ck::Executor> executor) {
    // The closures share this one store and keep it alive for as long as any copy of them exists.
    // Analytics bypass it and go to the provider that is shared at the time of the event.
    auto store = DiaryLiveStore::make(std::move(backend), std::move(executor));
    return characterdiary::DiaryClient(
        [store](std::string characterId) { return store->load(std::move(characterId)); },
        [store](std::string characterId, DiaryTime date) { return store->loadOlder(std::move(characterId), date); },
        [store](std::string characterId, std::string entryId) {
            return store->markRead(std::move(characterId), std::move(entryId));
        },
        [store](std::string characterId) { return store->refreshSummary(std::move(characterId)); },
        [store](std::string characterId) { return store->reset(std::move(characterId)); },
        [store](std::string characterId) { return store->updates(std::move(characterId)); },
        [store]() { return store->clearCache(); },
        [](const characterdiary::DiaryAnalytics& event) {
            characterdiary::DiaryAnalyticsProvider::shared().track(event);
        });
}

}  // namespace lumora::characterdiarylive
