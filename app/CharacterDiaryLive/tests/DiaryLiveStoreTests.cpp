/*
 * Drives the live store through a scripted backend and a manually run executor, so each test
 * decides when a reply arrives and in what order. A store call queues its backend requests as
 * continuations; the test resumes or fails one, runs the executor until idle, then looks at the
 * task's result, the requests now queued, or what a subscriber receives. Answered requests stay in
 * their queue until the test pops them, so queue sizes and fronts are part of what is being
 * checked.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CharacterDiaryLive/DiaryClientLiveError.h"
#include "CharacterDiaryLive/DiaryLiveStore.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/ISO8601.h"

namespace lumora::characterdiarylive {
namespace {

namespace ck = concurrencykit;
using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;
using characterdiary::DiaryStatus;
using lumoraapi::DiaryEntryResponse;
using lumoraapi::DiaryListResponse;
using lumoraapi::DiaryReadResponse;
using lumoraapi::DiarySummaryResponse;

// Backend functions whose replies the test releases, in any order.
struct ScriptedBackend {
    // Holds what the store asked for next to the continuation that answers it. The character id is
    // not recorded, as the tests use the single character c.
    struct ListCall {
        std::optional<std::string> before;
        std::int64_t limit;
        ck::Continuation<DiaryListResponse> reply;
    };
    struct SummaryCall {
        ck::Continuation<DiarySummaryResponse> reply;
    };
    struct ReadCall {
        std::vector<std::string> ids;
        ck::Continuation<DiaryReadResponse> reply;
    };
    // Oldest request first. A test has to pop an answered call before it uses front() for a later
    // one, or it would reach the continuation it has already resumed.
    std::deque<ListCall> lists;
    std::deque<SummaryCall> summaries;
    std::deque<ReadCall> reads;
    std::deque<ck::Continuation<void>> resets;

    // Static with a shared pointer parameter, so the suspended coroutine keeps the backend alive
    // until its reply comes.
    static ck::Task<DiaryListResponse> list(std::shared_ptr<ScriptedBackend> self, std::int64_t limit,
                                            std::optional<std::string> before) {
        co_return co_await ck::withContinuation<DiaryListResponse>([&](ck::Continuation<DiaryListResponse> reply) {
            self->lists.push_back({before, limit, std::move(reply)});
        });
    }
    // Ends with CancellationError when its task is cancelled, as a real request does.
    static ck::Task<DiarySummaryResponse> summary(std::shared_ptr<ScriptedBackend> self) {
        // The cancellation handler is set up alongside the wait, so it reaches the continuation
        // through this shared slot. One copy goes in the slot and one in the queue, letting either
        // the test or a cancellation end the wait. A cancelled call is not taken off the queue.
        auto slot = std::make_shared<std::optional<ck::Continuation<DiarySummaryResponse>>>();
        co_return co_await ck::withCancellationHandler(
            ck::withContinuation<DiarySummaryResponse>([&](ck::Continuation<DiarySummaryResponse> reply) {
                *slot = reply;
                self->summaries.push_back({std::move(reply)});
            }),
            [slot] {
                // The slot is still empty if cancellation comes before the continuation exists.
                if (*slot) (*slot)->resumeThrowing(ck::CancellationError());
            });
    }
    static ck::Task<DiaryReadResponse> read(std::shared_ptr<ScriptedBackend> self, std::vector<std::string> ids) {
        co_return co_await ck::withContinuation<DiaryReadResponse>(
            [&](ck::Continuation<DiaryReadResponse> reply) { self->reads.push_back({ids, std::move(reply)}); });
    }
    static ck::Task<void> reset(std::shared_ptr<ScriptedBackend> self) {
        co_await ck::withContinuation<void>([&](ck::Continuation<void> reply) { self->resets.push_back(std::move(reply)); });
    }

    static DiaryBackend functions(const std::shared_ptr<ScriptedBackend>& self) {
        return DiaryBackend{
            [self](std::string, std::int64_t limit, std::optional<std::string> before) {
                return list(self, limit, std::move(before));
            },
            [self](std::string) { return summary(self); },
            [self](std::string, std::vector<std::string> ids) { return read(self, std::move(ids)); },
            [self](std::string) { return reset(self); }};
    }
};

// Written at 10:00 UTC, while day() gives midnight. entry("x", 5) is therefore later than day(5)
// and does not count as before it, but entry("x", 4) does.
DiaryEntryResponse entry(std::string id, int day, bool read = false) {
    const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T10:00:00Z";
    return DiaryEntryResponse{std::move(id), "Title", "Body", "love", std::nullopt, read, date};
}

DiaryListResponse page(std::vector<DiaryEntryResponse> entries, bool hasMore, std::optional<std::string> next) {
    return DiaryListResponse{"c", std::move(entries), hasMore, std::move(next)};
}

// Carries no current thought, so the mapped status has an unread count and no emotion.
DiarySummaryResponse summary(std::int64_t unread, std::int64_t days = 12) {
    return DiarySummaryResponse{"c", unread, std::nullopt, days, 3};
}

characterdiary::DiaryTime day(int d) {
    return *platform::parseISO8601DateTime("2024-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "T00:00:00Z");
}

std::vector<std::string> ids(const DiarySnapshot& snapshot) {
    std::vector<std::string> result;
    for (const auto& e : snapshot.entries) result.push_back(e.id);
    return result;
}

// Store, subscribers and test tasks share one manual executor, so work scheduled on it moves
// forward when a helper or a test runs it.
class DiaryLiveStoreTests : public ::testing::Test {
protected:
    // Runs the task as far as it can go without a reply. On return its first backend requests are
    // already queued for the test to inspect.
    template <class T>
    ck::TaskHandle<T> start(ck::Task<T> task) {
        auto handle = ck::spawn(executor, std::move(task));
        executor->runUntilIdle();
        return handle;
    }
    // Answers nothing itself: replies the task still waits for must have been resumed before this
    // call.
    template <class T>
    T finish(const ck::TaskHandle<T>& handle) {
        executor->runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }
    // A load whose page (and summary) the test answers at once.
    DiarySnapshot loaded(DiaryListResponse first, std::optional<DiarySummaryResponse> answer = summary(1)) {
        // Both queues must be empty beforehand, since front() is taken to be this load's own
        // request. Page and summary are requested together, so both can be answered before the
        // executor runs again. Passing nullopt as the answer makes the summary fail.
        auto handle = start(store->load("c"));
        backend->lists.front().reply.resume(std::move(first));
        backend->lists.pop_front();
        if (answer) backend->summaries.front().reply.resume(*answer);
        else backend->summaries.front().reply.resumeThrowing(std::runtime_error("summary down"));
        backend->summaries.pop_front();
        return finish(handle);
    }
    static ck::Task<void> subscribeInto(std::shared_ptr<DiaryLiveStore> store, DiaryLiveStore::Snapshots* out) {
        *out = co_await store->updates("c");
    }
    DiaryLiveStore::Snapshots subscribe() {
        DiaryLiveStore::Snapshots stream;
        // Waits for the subscription to finish before returning, because the coroutine writes
        // through a pointer to this local stream.
        finish(start(subscribeInto(store, &stream)));
        return stream;
    }
    static ck::Task<void> readInto(DiaryLiveStore::Snapshots* stream, std::shared_ptr<std::optional<DiarySnapshot>> out) {
        *out = co_await stream->next();
    }
    // An empty value means either that nothing has arrived or that the stream has ended; the
    // handle's isDone() tells the two apart.
    struct PendingRead {
        std::shared_ptr<std::optional<DiarySnapshot>> value;
        ck::TaskHandle<void> handle;
    };
    // A read left waiting: cancelling it would end the stream.
    PendingRead read(DiaryLiveStore::Snapshots& stream) {
        // The result is shared with the coroutine, so it stays valid even if the caller drops the
        // read. The stream is passed by raw pointer and has to outlive it.
        auto value = std::make_shared<std::optional<DiarySnapshot>>();
        auto handle = start(readInto(&stream, value));
        return {value, handle};
    }
    // A snapshot the stream holds already.
    std::optional<DiarySnapshot> nextOf(DiaryLiveStore::Snapshots& stream) {
        auto pending = read(stream);
        EXPECT_TRUE(pending.handle.isDone());
        return *pending.value;
    }

    std::shared_ptr<ck::ManualExecutor> executor = std::make_shared<ck::ManualExecutor>("diary");
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    // Declared last because its initialiser uses the executor and the backend, and members are
    // initialised in declaration order.
    std::shared_ptr<DiaryLiveStore> store = DiaryLiveStore::make(ScriptedBackend::functions(backend), executor);
};

TEST_F(DiaryLiveStoreTests, PageAndSummaryInEitherOrderEndWithBoth) {
    for (const bool pageFirst : {true, false}) {
        SCOPED_TRACE(pageFirst);
        // A new store for each order, so the second pass cannot succeed on a snapshot left by the
        // first. The backend is shared, which is why its queues are cleared below.
        auto fresh = DiaryLiveStore::make(ScriptedBackend::functions(backend), executor);
        auto handle = start(fresh->load("c"));
        ASSERT_EQ(backend->lists.size(), 1u);
        ASSERT_EQ(backend->summaries.size(), 1u);
        EXPECT_EQ(backend->lists.front().limit, 200);
        EXPECT_FALSE(backend->lists.front().before);
        const auto answerPage = [&] { backend->lists.front().reply.resume(page({entry("a", 2), entry("b", 1)}, true, "n1")); };
        const auto answerSummary = [&] { backend->summaries.front().reply.resume(summary(2)); };
        // Running the executor between the two answers makes the store handle the first completely
        // before the second exists.
        if (pageFirst) { answerPage(); executor->runUntilIdle(); answerSummary(); }
        else { answerSummary(); executor->runUntilIdle(); answerPage(); }
        const auto snapshot = finish(handle);
        backend->lists.clear();
        backend->summaries.clear();
        EXPECT_EQ(ids(snapshot), (std::vector<std::string>{"a", "b"}));
        ASSERT_TRUE(snapshot.stats);
        EXPECT_EQ(snapshot.stats->daysTogether, 12);
        EXPECT_EQ(snapshot.summaryStatus, (DiaryStatus{2, std::nullopt}));
    }
}

TEST_F(DiaryLiveStoreTests, AFailingSummaryLeavesThePage) {
    const auto snapshot = loaded(page({entry("a", 2)}, false, std::nullopt), std::nullopt);
    EXPECT_EQ(ids(snapshot), std::vector<std::string>{"a"});
    // The summary's error does not reach the caller; the fields it would have filled just stay
    // empty.
    EXPECT_FALSE(snapshot.stats || snapshot.thought || snapshot.summaryStatus);
}

TEST_F(DiaryLiveStoreTests, AFailingPageCancelsTheSummaryAndFails) {
    auto handle = start(store->load("c"));
    // The summary is left unanswered on purpose: if the load waited for it, isDone() below would
    // be false.
    backend->lists.front().reply.resumeThrowing(std::runtime_error("offline"));
    executor->runUntilIdle();
    // The summary's wait was cancelled, so the load ends without its reply.
    EXPECT_TRUE(handle.isDone());
    EXPECT_THROW(handle.result(), std::runtime_error);
}

TEST_F(DiaryLiveStoreTests, AClearDuringThePageStoresNothing) {
    auto handle = start(store->load("c"));
    // The clear runs while both requests are out, so the valid replies below belong to an
    // overtaken load, which returns the empty stored state.
    start(store->clearCache());
    backend->lists.front().reply.resume(page({entry("a", 2)}, true, "n1"));
    backend->summaries.front().reply.resume(summary(1));
    EXPECT_TRUE(finish(handle).entries.empty());
    // Nothing stored: no cursor, so no older page is asked for.
    start(store->loadOlder("c", day(1)));
    // The answered call was never popped, so a size of one means no second request was made.
    EXPECT_EQ(backend->lists.size(), 1u);
}

TEST_F(DiaryLiveStoreTests, LoadOlderBeforeTheFirstPageFetchesNothingAndKeepsThePage) {
    auto handle = start(store->load("c"));
    auto older = start(store->loadOlder("c", day(1)));
    EXPECT_TRUE(older.isDone());
    older.result();
    EXPECT_EQ(backend->lists.size(), 1u);
    backend->lists.front().reply.resume(page({entry("a", 2)}, true, "n1"));
    backend->summaries.front().reply.resume(summary(1));
    // Getting the page back also shows that the early loadOlder did not count as a newer list
    // request; otherwise this load would have been overtaken and come back empty.
    EXPECT_EQ(ids(finish(handle)), std::vector<std::string>{"a"});
}

TEST_F(DiaryLiveStoreTests, PagingBackUntilTheDateIsCoveredHoldsRepeatedEntriesOnce) {
    loaded(page({entry("e9", 9), entry("e8", 8)}, true, "n1"));
    auto older = start(store->loadOlder("c", day(5)));
    ASSERT_EQ(backend->lists.size(), 1u);
    EXPECT_EQ(backend->lists.front().before, "n1");
    // Repeats e8 from the first page. Its oldest entry, e6, is still later than midnight on day 5,
    // so a further page is needed; e4 in the next reply is before it and stops the paging although
    // the server claims more.
    backend->lists.front().reply.resume(page({entry("e8", 8), entry("e6", 6)}, true, "n2"));
    backend->lists.pop_front();
    executor->runUntilIdle();
    ASSERT_EQ(backend->lists.size(), 1u);
    EXPECT_EQ(backend->lists.front().before, "n2");
    backend->lists.front().reply.resume(page({entry("e4", 4)}, true, "n3"));
    backend->lists.pop_front();
    finish(older);
    EXPECT_TRUE(backend->lists.empty());

    auto stream = subscribe();
    const auto current = nextOf(stream);
    ASSERT_TRUE(current);
    EXPECT_EQ(ids(*current), (std::vector<std::string>{"e9", "e8", "e6", "e4"}));
    // The unread count from the first load's summary survives the merging of two older pages.
    EXPECT_EQ(current->summaryStatus, (DiaryStatus{1, std::nullopt}));
}

TEST_F(DiaryLiveStoreTests, AnOldestEntryAtTheVeryDateAsksForOneMorePageAndOneBeforeItDoesNot) {
    loaded(page({entry("e9", 9), entry("e5", 5)}, true, "n1"));
    // The instant e5 was written.
    const characterdiary::DiaryTime at = *platform::parseISO8601DateTime("2024-03-05T10:00:00Z");
    // e5 is exactly at the date, not before it. The comparison is strict because other entries
    // from the same instant could still be on the next page.
    auto older = start(store->loadOlder("c", at));
    ASSERT_EQ(backend->lists.size(), 1u);
    EXPECT_EQ(backend->lists.front().before, "n1");
    backend->lists.front().reply.resume(page({entry("e4", 4)}, true, "n2"));
    backend->lists.pop_front();
    finish(older);
    EXPECT_TRUE(backend->lists.empty());

    // Now the oldest is before the date: nothing more to fetch.
    start(store->loadOlder("c", at));
    EXPECT_TRUE(backend->lists.empty());
}

TEST_F(DiaryLiveStoreTests, BrokenContinuationsFailAndKeepTheCursor) {
    struct Case {
        const char* name;
        DiaryListResponse reply;
    };
    // Three replies that would leave paging stuck: the cursor just used, more pages without a
    // cursor, and a page that claims more but brings no entries.
    const Case cases[] = {
        {"repeated cursor", page({entry("o", 1)}, true, "n1")},
        {"more without cursor", page({entry("o", 1)}, true, std::nullopt)},
        {"empty claiming more", page({}, true, "n2")},
    };
    loaded(page({entry("a", 9)}, true, "n1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto older = start(store->loadOlder("c", day(5)));
        ASSERT_EQ(backend->lists.size(), 1u);
        // Asking with n1 again in each round shows the failed reply left the cursor alone. It also
        // shows the rejected entry o was not stored: being from day 1, it would have covered day 5
        // and no request would follow.
        EXPECT_EQ(backend->lists.front().before, "n1");
        backend->lists.front().reply.resume(c.reply);
        backend->lists.pop_front();
        executor->runUntilIdle();
        try {
            older.result();
            ADD_FAILURE() << "no error";
        } catch (const DiaryClientLiveError& error) {
            EXPECT_EQ(error.kind(), DiaryClientLiveError::Kind::invalidContinuation);
        }
    }
}

TEST_F(DiaryLiveStoreTests, AnEmptyLastPageEndsThePaging) {
    loaded(page({entry("a", 9)}, true, "n1"));
    auto older = start(store->loadOlder("c", day(5)));
    backend->lists.front().reply.resume(page({}, false, std::nullopt));
    backend->lists.pop_front();
    finish(older);
    // The oldest entry is still from day 9, so the date is not covered. What prevents a request
    // here is the stored answer that there are no more pages.
    start(store->loadOlder("c", day(5)));
    EXPECT_TRUE(backend->lists.empty());
}

TEST_F(DiaryLiveStoreTests, OneCallFetchesAtMostTwentyFivePages) {
    loaded(page({entry("top", 28)}, true, "n0"));
    auto older = start(store->loadOlder("c", day(1)));
    int pages = 0;
    // Every page claims more, each a day older but never reaching the date.
    while (!backend->lists.empty()) {
        const std::string id = "p" + std::to_string(pages);
        // Days run from 27 for page 0 down to 3 for page 24, all later than day 1, so the page
        // limit is what ends the call. Ids and cursors differ each time, which keeps the replies
        // valid continuations.
        backend->lists.front().reply.resume(
            page({entry(id, 27 - pages % 26)}, true, "n" + std::to_string(pages + 1)));
        backend->lists.pop_front();
        executor->runUntilIdle();
        ++pages;
        // Ends the test if the limit fails to hold, since this loop answers as long as the store
        // keeps asking.
        ASSERT_LE(pages, 26);
    }
    finish(older);
    EXPECT_EQ(pages, DiaryLiveStore::maxPagesPerCall);
    // The next call continues where this one stopped.
    start(store->loadOlder("c", day(1)));
    ASSERT_EQ(backend->lists.size(), 1u);
    // The call used cursors n0 to n24, and its 25th reply handed over n25.
    EXPECT_EQ(backend->lists.front().before, "n25");
}

TEST_F(DiaryLiveStoreTests, AFailedResetKeepsTheSnapshotAndDropsTheCursor) {
    loaded(page({entry("a", 9)}, true, "n1"));
    auto stream = subscribe();
    ASSERT_TRUE(nextOf(stream));
    auto failing = start(store->reset("c"));
    backend->resets.front().resumeThrowing(std::runtime_error("refused"));
    backend->resets.pop_front();
    executor->runUntilIdle();
    // This read is left waiting across both resets: it must stay pending after the failed one and
    // receive the empty snapshot from the successful one.
    auto pending = read(stream);
    EXPECT_THROW(failing.result(), std::runtime_error);
    start(store->loadOlder("c", day(5)));
    // The loaded page promised more and day 5 is not covered, so the absence of a request means
    // the cursor was dropped even though the reset failed.
    EXPECT_TRUE(backend->lists.empty());
    EXPECT_FALSE(pending.handle.isDone());  // nothing published

    auto succeeding = start(store->reset("c"));
    backend->resets.front().resume();
    finish(succeeding);
    ASSERT_TRUE(pending.handle.isDone());
    EXPECT_EQ(*pending.value, DiarySnapshot());
}

TEST_F(DiaryLiveStoreTests, SubscribersGetTheNewestSnapshotAndGoWhenTheyEnd) {
    auto early = subscribe();
    auto first = read(early);
    EXPECT_FALSE(first.handle.isDone());  // nothing stored yet
    // The first snapshot stored by this load completes the waiting read; later ones go to the
    // stream's buffer.
    loaded(page({entry("a", 9), entry("b", 8)}, false, std::nullopt));
    EXPECT_TRUE(first.handle.isDone());
    start(store->markRead("c", "a"));
    backend->reads.front().reply.resume(DiaryReadResponse{"c", 1});
    backend->reads.pop_front();
    executor->runUntilIdle();
    // Two snapshots were stored since; the stream kept only the newest.
    const auto newest = nextOf(early);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->entries[0].access, DiaryEntry::Access::revealed);
    // nextOf emptied the buffer, so this read waits. It must end when the stream is dropped below,
    // not hang.
    auto none = read(early);
    EXPECT_FALSE(none.handle.isDone());

    EXPECT_EQ(finish(start(store->subscriberCount("c"))), 1u);
    { auto dropped = std::move(early); }
    // Removing the subscriber is a task on the store's executor, so the count drops once that has
    // run.
    executor->runUntilIdle();
    EXPECT_TRUE(none.handle.isDone());
    EXPECT_EQ(finish(start(store->subscriberCount("c"))), 0u);
}

TEST_F(DiaryLiveStoreTests, ASummaryInFlightKeepsALocalMarkRead) {
    loaded(page({entry("a", 9), entry("b", 8)}, false, std::nullopt), summary(2));
    auto refresh = start(store->refreshSummary("c"));
    // The mark-read comes after the summary was requested, so the reply below still counts two
    // unread entries.
    start(store->markRead("c", "a"));
    backend->summaries.front().reply.resume(summary(2, 40));
    backend->reads.front().reply.resume(DiaryReadResponse{"c", 1});
    finish(refresh);
    auto stream = subscribe();
    const auto current = nextOf(stream);
    ASSERT_TRUE(current);
    // One unread shows the local reveal outlived the older count, and 40 days shows the rest of
    // the same reply was applied, not discarded.
    EXPECT_EQ(current->summaryStatus->unreadCount, 1);
    EXPECT_EQ(current->stats->daysTogether, 40);
}

TEST_F(DiaryLiveStoreTests, AFailedMarkReadIsSentAgainByTheNextFirstPage) {
    loaded(page({entry("a", 9), entry("b", 8)}, false, std::nullopt), summary(2));
    auto failing = start(store->markRead("c", "a"));
    backend->reads.front().reply.resumeThrowing(std::runtime_error("offline"));
    backend->reads.pop_front();
    executor->runUntilIdle();
    EXPECT_THROW(failing.result(), std::runtime_error);

    // The server still says locked: shown revealed and sent again.
    auto reloaded = loaded(page({entry("a", 9), entry("b", 8)}, false, std::nullopt), summary(2));
    EXPECT_EQ(reloaded.entries[0].access, DiaryEntry::Access::revealed);
    // The load has already returned while this resend is unanswered, so a first page does not wait
    // for it.
    ASSERT_EQ(backend->reads.size(), 1u);
    EXPECT_EQ(backend->reads.front().ids, std::vector<std::string>{"a"});
    backend->reads.front().reply.resume(DiaryReadResponse{"c", 1});
    backend->reads.pop_front();
    executor->runUntilIdle();

    // Confirmed: the next page is taken as the server sends it.
    auto after = loaded(page({entry("a", 9), entry("b", 8)}, false, std::nullopt), summary(2));
    // The server's locked state shows through again, which proves the confirmed entry left the
    // pending reads; otherwise it would be revealed and sent once more.
    EXPECT_EQ(after.entries[0].access, DiaryEntry::Access::locked);
    EXPECT_TRUE(backend->reads.empty());
}

TEST_F(DiaryLiveStoreTests, AMarkReadReplyForAnotherPersonaIsReportedAndTheChangeKept) {
    loaded(page({entry("a", 9)}, false, std::nullopt));
    auto marking = start(store->markRead("c", "a"));
    // The request itself succeeds, but the reply names another persona and so does not count as a
    // confirmation for c.
    backend->reads.front().reply.resume(DiaryReadResponse{"other", 0});
    executor->runUntilIdle();
    try {
        marking.result();
        ADD_FAILURE() << "no error";
    } catch (const DiaryClientLiveError& error) {
        EXPECT_EQ(error, DiaryClientLiveError::personaMismatch("c", "other"));
    }
    auto stream = subscribe();
    // The reveal was made before the request went out and is not undone by the error.
    EXPECT_EQ(nextOf(stream)->entries[0].access, DiaryEntry::Access::revealed);
}

TEST_F(DiaryLiveStoreTests, APageForAnotherPersonaFailsAndChangesNothing) {
    loaded(page({entry("a", 9)}, true, "n1"));
    auto reload = start(store->load("c"));
    // Day 10 would put x ahead of a if any of this page were applied.
    auto foreign = page({entry("x", 10)}, false, std::nullopt);
    foreign.personaId = "other";
    backend->lists.front().reply.resume(foreign);
    backend->lists.pop_front();
    executor->runUntilIdle();
    ASSERT_TRUE(reload.isDone());
    try {
        reload.result();
        ADD_FAILURE() << "no error";
    } catch (const DiaryClientLiveError& error) {
        EXPECT_EQ(error.kind(), DiaryClientLiveError::Kind::personaMismatch);
    }
    auto stream = subscribe();
    // The stored entries are as before the failed reload, so a subscriber still gets the earlier
    // page.
    EXPECT_EQ(ids(*nextOf(stream)), std::vector<std::string>{"a"});
    // The reload's summary call was never answered and is still queued.
    backend->summaries.clear();
}

}  // namespace
}  // namespace lumora::characterdiarylive
