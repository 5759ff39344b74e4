// The ordered store, its snapshots and the type-erased sequence they travel in.
#include "Composer/AttachmentStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::composer {
namespace {

using concurrencykit::ManualExecutor;
using concurrencykit::Task;

// Only the id and title vary; the URL and type are fixed, as no test here opens the file.
core::Attachment attachment(std::string id, std::string title) {
    return core::Attachment{std::move(id), {}, std::move(title), core::Attachment::File{"file:///x", "image/png"}};
}

std::vector<std::string> ids(const AttachmentEntries& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.id);
    return out;
}

// The main executor is run by hand: a reader's task moves only inside runUntilIdle(), so a test
// decides which changes fall between two reads.
struct AttachmentStoreTest : ::testing::Test {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    AttachmentStore store;
    int changes = 0;

    void SetUp() override {
        concurrencykit::setMainExecutor(main);
        store.addObserver([this] { ++changes; });
    }
    // Pending tasks run on as far as they can before their executor is taken away.
    void TearDown() override {
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    // The snapshots a reader of `changes` takes, `count` of them.
    std::vector<AttachmentStore::Snapshot> read(EventBus<AttachmentStore::Snapshot>::Iterator& iterator, int count) {
        std::vector<AttachmentStore::Snapshot> seen;
        // The task borrows the iterator, the count and the vector by reference, so it has to end
        // before read() returns. Asking for more snapshots than are available leaves it suspended
        // and fails the isDone() check.
        auto handle = concurrencykit::spawn(main, [&]() -> Task<void> {
            for (int i = 0; i < count; ++i) {
                auto next = co_await iterator.next();
                if (!next) break;
                seen.push_back(std::move(*next));
            }
        });
        main->runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return seen;
    }
};

TEST_F(AttachmentStoreTest, UpsertReplacesInPlaceAndRemovalsMoveTheRestUp) {
    store.upsert({"a", AttachmentEntry::Converting{}});
    store.upsert({"b", AttachmentEntry::Converting{}});
    store.upsert({"c", AttachmentEntry::Converting{}});
    // The id is known already, so the entry at index 0 is replaced and the order stays a, b, c.
    store.upsert({"a", attachment("x", "A.png")});
    EXPECT_EQ(ids(store.entries()), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_NE(store.entries().find("a")->attachment(), nullptr);
    EXPECT_EQ(store.entries().find("a")->attachment()->title, "A.png");
    store.remove("b");
    EXPECT_EQ(ids(store.entries()), (std::vector<std::string>{"a", "c"}));
    // Removing b moved c from index 2 to 1, and the lookup by id must land on the entry's new
    // place.
    EXPECT_EQ(store.entries().find("c"), &store.entries()[1]);
    store.remove("missing");
    EXPECT_EQ(ids(store.entries()), (std::vector<std::string>{"a", "c"}));
    store.removeAll();
    store.removeAll();
    EXPECT_TRUE(store.entries().empty());
    // Four upserts, two remove() calls and two removeAll() calls add up to the 8.
    EXPECT_EQ(changes, 8);  // every mutation tells the observers, also one that changed nothing
}

TEST_F(AttachmentStoreTest, ASubscriberStartsAtTheCurrentSnapshotAndFollowsEachChange) {
    store.upsert({"a", AttachmentEntry::Converting{}});
    store.upsert({"b", AttachmentEntry::Converting{}});
    // Subscribes after both upserts, so one read must give a and b together, not a snapshot for
    // each upsert.
    auto iterator = store.changes().makeAsyncIterator();
    // What was published before it subscribed ends in the current entries.
    auto first = read(iterator, 1);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].entries, store.entries());

    // A removal of an absent id still publishes, equal to the one before.
    store.remove("missing");
    auto same = read(iterator, 1);
    ASSERT_EQ(same.size(), 1U);
    EXPECT_EQ(same[0].entries, first[0].entries);

    // Several changes while the reader is busy: it gets the newest.
    store.remove("a");
    // From a, b the removal leaves b, and c is appended; the single read below must skip the state
    // in between.
    store.upsert({"c", AttachmentEntry::Converting{}});
    auto newest = read(iterator, 1);
    ASSERT_EQ(newest.size(), 1U);
    EXPECT_EQ(ids(newest[0].entries), (std::vector<std::string>{"b", "c"}));

    // Two subscribers follow independently.
    auto other = store.changes().makeAsyncIterator();
    // The second iterator has not read yet, so its first snapshot is the emptied store, not the b,
    // c that stood when it was made.
    store.removeAll();
    EXPECT_TRUE(read(iterator, 1).at(0).entries.empty());
    EXPECT_TRUE(read(other, 1).at(0).entries.empty());
}

TEST_F(AttachmentStoreTest, AReaderWaitsUntilCancelled) {
    auto iterator = store.changes().makeAsyncIterator();
    // Uses up the starting snapshot, so that the following next() has nothing to give and must
    // suspend.
    read(iterator, 1);
    bool ended = false;
    auto handle = concurrencykit::spawn(main, [&]() -> Task<void> {
        auto next = co_await iterator.next();
        ended = !next.has_value();
    });
    main->runUntilIdle();
    EXPECT_FALSE(handle.isDone());  // the store never finishes the stream
    // Cancelling ends the wait with an empty optional, not an exception, so the task still gets to
    // set the flag.
    handle.cancel();
    main->runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(ended);
}

TEST_F(AttachmentStoreTest, AnEventBusOverAFinishedSequenceYieldsNothing) {
    // The maker runs once for each iterator, so each one gets a stream that holds 7 and then ends.
    EventBus<int> bus([] {
        auto [stream, producer] = concurrencykit::makeStream<int>();
        producer.yield(7);
        producer.finish();
        // A structured binding is not moved implicitly on return, so the move is written out.
        return std::move(stream);
    });
    std::vector<std::optional<int>> seen;
    auto handle = concurrencykit::spawn(main, [&]() -> Task<void> {
        auto first = bus.makeAsyncIterator();
        seen.push_back(co_await first.next());
        seen.push_back(co_await first.next());
        auto second = bus.makeAsyncIterator();  // a sequence of its own
        seen.push_back(co_await second.next());
        // A bus built without a maker ends at the first next().
        seen.push_back(co_await EventBus<int>().makeAsyncIterator().next());
    });
    main->runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(seen, (std::vector<std::optional<int>>{7, std::nullopt, 7, std::nullopt}));
}

TEST(AttachmentLimits, AreTheFeaturesLimits) {
    EXPECT_EQ(AttachmentLimits::maxFiles, 10U);
    EXPECT_EQ(AttachmentLimits::maxPixelDimension, 1280.0);
    // 50 * 1024 * 1024 bytes, so 50 MiB.
    EXPECT_EQ(AttachmentLimits::maxFileBytes, 52'428'800);
    EXPECT_EQ(AttachmentLimits::allowedTypes(), std::vector<std::string>{"image/*"});
}

}  // namespace
}  // namespace lumora::composer
