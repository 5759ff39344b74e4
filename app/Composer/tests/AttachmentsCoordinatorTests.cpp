// The coordinator's ordering cases over a factory that waits for the test
// before the real one runs: the limit, removal during conversion, results
// after removeAll, waiters, order kept, and the conversion time-out.
#include "Composer/DefaultAttachmentsCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ComposerTestSupport.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using concurrencykit::ManualExecutor;
using concurrencykit::Task;
using concurrencykit::TestClock;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;
using namespace testsupport;
using namespace std::chrono_literals;

// Conversions stay behind the factory's gates until a test opens them, coroutines on the main
// executor run only when it is driven, and time moves only with the test clock. Each test can so
// fix the order in which removals, results and time-outs meet.
struct AttachmentsCoordinatorTest : ::testing::Test {
    lumora::testsupport::TemporaryFolder folder{"lumora-coordinator"};
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<GatedFactory> factory = std::make_shared<GatedFactory>(std::make_shared<DefaultAttachmentsFactory>());
    std::shared_ptr<AttachmentStore> store = std::make_shared<AttachmentStore>();
    std::shared_ptr<DefaultAttachmentsCoordinator> coordinator;
    ScopedCapturingLog log;

    void SetUp() override {
        concurrencykit::setMainExecutor(main);
        // Made after the main executor is set, so that the coordinator finds the test's executor
        // from the start.
        coordinator = DefaultAttachmentsCoordinator::make(store, factory, {.clock = clock});
        write(folder / "a.png", encoded(gradient(40, 30), "PNG"));
        write(folder / "b.png", encoded(gradient(60, 30), "PNG"));
        const std::string text = "secret words\n";
        write(folder / "notes.txt", {text.begin(), text.end()});
    }
    // The order matters: gates open, conversions end, the coordinator goes, what that queued is
    // run, and only then is the executor removed. A test that has already released the coordinator
    // passes through too, as resetting an empty pointer does nothing.
    void TearDown() override {
        factory->openAll();
        main->runUntilIdle();  // a conversion not yet begun starts, so the wait covers it too
        EXPECT_TRUE(runUntil(*main, [&] { return factory->running() == 0; }));
        coordinator.reset();
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }
    bool isBusy() const {
        return std::any_of(store->entries().begin(), store->entries().end(), [](auto& e) { return e.isConverting(); });
    }
    std::filesystem::path path(const char* name) const { return folder / name; }
    // An entry without an attachment is still converting and shows as "…", so one comparison
    // checks order and state together.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& entry : store->entries()) out.push_back(entry.attachment() ? entry.attachment()->title : "…");
        return out;
    }
    // Taking the lines also removes them: a second call gives only what was logged since. Keep the
    // result when it is needed twice.
    std::vector<std::string> warnings() { return log->take("attachments.coordinator", LogLevel::warning); }

    // readyAttachments() in a task of its own.
    struct Ready {
        concurrencykit::TaskHandle<void> handle;
        std::shared_ptr<std::optional<std::vector<std::string>>> titles = std::make_shared<std::optional<std::vector<std::string>>>();
    };
    Ready ready() {
        Ready r;
        // The task holds its own share of the coordinator, so a test about the coordinator's
        // release must not have a waiter pending.
        r.handle = concurrencykit::spawn(main, [c = coordinator, out = r.titles]() -> Task<void> {
            std::vector<std::string> titles;
            for (const auto& a : co_await c->readyAttachments()) titles.push_back(a.title);
            *out = titles;
        });
        // Brings the waiter to the point where it suspends, or to its end, before the test goes
        // on.
        main->runUntilIdle();
        return r;
    }
};

TEST_F(AttachmentsCoordinatorTest, TheLimitOfTenRefusesEveryFurtherSource) {
    // The same file nine times gives nine entries: duplicates are not merged and count toward the
    // limit.
    for (int i = 0; i < 9; ++i) coordinator->addFile(path("a.png"));
    main->runUntilIdle();
    // Nine are there, so the first of the three items fits as the tenth and the other two are
    // refused with one warning each.
    coordinator->addItems({DropItem{DropItem::File{path("a.png")}}, DropItem{DropItem::File{path("b.png")}},
                           DropItem{DropItem::File{path("b.png")}}});
    EXPECT_EQ(store->entries().size(), 10U);
    EXPECT_EQ(warnings(), std::vector<std::string>(2, "attachment rejected: limit of 10 reached"));
    // At the limit even a null image is refused with the limit's warning, which makes two lines
    // with the file after it.
    coordinator->addImage(nullptr);
    coordinator->addFile(path("b.png"));
    EXPECT_EQ(store->entries().size(), 10U);
    EXPECT_EQ(warnings().size(), 2U);
    // After one removal an add succeeds again.
    coordinator->remove(store->entries()[0].id);
    coordinator->addFile(path("b.png"));
    EXPECT_EQ(store->entries().size(), 10U);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(AttachmentsCoordinatorTest, FinishedEntriesKeepTheirPlaceAndComeBackInThatOrder) {
    coordinator->addFile(path("a.png"));
    coordinator->addFile(path("b.png"));
    coordinator->addFile(path("notes.txt"));
    main->runUntilIdle();
    // All three conversions have reached their gates, numbered in the order of adding, so opening
    // 1 releases b.png.
    ASSERT_EQ(factory->waiting(), 3U);
    auto waiting = ready();
    factory->open(1);
    // The middle entry is ready while its neighbours still convert: a result goes into its own
    // place, whatever the order of finishing.
    ASSERT_TRUE(runUntil(*main, [&] { return titles() == std::vector<std::string>{"…", "b.png", "…"}; }));
    EXPECT_FALSE(waiting.titles->has_value());
    factory->open(2);  // the text file fails and disappears
    // A failure removes its entry but does not release the waiter, because a.png is still
    // converting.
    ASSERT_TRUE(runUntil(*main, [&] { return store->entries().size() == 2; }));
    EXPECT_FALSE(waiting.titles->has_value());
    factory->open(0);
    ASSERT_TRUE(runUntil(*main, [&] { return waiting.handle.isDone(); }));
    EXPECT_EQ(**waiting.titles, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.png", "b.png"}));
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "attachment conversion failed: the content type text/plain is not supported");
    // With nothing running it returns at once.
    EXPECT_TRUE(ready().handle.isDone());
}

TEST_F(AttachmentsCoordinatorTest, RemovalDuringConversionCancelsItAndItsResultChangesNothing) {
    coordinator->addFile(path("a.png"));
    coordinator->addFile(path("b.png"));
    main->runUntilIdle();
    const std::string first = store->entries()[0].id;
    // The entry goes at once, although its conversion is still held at the gate.
    coordinator->remove(first);
    EXPECT_FALSE(coordinator->isConverting(first));
    EXPECT_EQ(titles(), std::vector<std::string>{"…"});
    factory->open(0);  // the real factory notices the cancellation before encoding
    // Two conversions were running; when the count is 1 the cancelled one has ended, and its
    // warning can be checked while b.png still waits.
    ASSERT_TRUE(runUntil(*main, [&] { return factory->running() == 1; }));
    EXPECT_EQ(warnings(), std::vector<std::string>{"attachment conversion failed: cancelled"});
    factory->open(1);
    ASSERT_TRUE(runUntil(*main, [&] { return !isBusy(); }));
    EXPECT_EQ(titles(), std::vector<std::string>{"b.png"});
    // The id is unknown by now. Unlike the store, which ignores an absent id, the coordinator
    // throws; the catch below also checks that the error names this id.
    EXPECT_THROW(coordinator->remove(first), AttachmentsControllerError);
    try {
        coordinator->remove(first);
    } catch (const AttachmentsControllerError& error) {
        EXPECT_EQ(error, AttachmentsControllerError::notFound(first));
    }
}

TEST_F(AttachmentsCoordinatorTest, ResultsAfterRemoveAllDoNotComeBackAndWaitersGetNothing) {
    coordinator->addFile(path("a.png"));
    main->runUntilIdle();
    auto waiting = ready();
    EXPECT_FALSE(waiting.handle.isDone());
    coordinator->removeAll();
    main->runUntilIdle();
    // The waiter is released by the removal itself, with the gate still shut, and gets an empty
    // list rather than an error.
    ASSERT_TRUE(waiting.handle.isDone());
    EXPECT_EQ(**waiting.titles, std::vector<std::string>{});
    factory->openAll();
    // Only now does the conversion end, and its late result must not put the entry back.
    ASSERT_TRUE(runUntil(*main, [&] { return factory->running() == 0; }));
    EXPECT_TRUE(store->entries().empty());
    // The late end of the cancelled conversion is logged, never shown.
    EXPECT_EQ(warnings(), std::vector<std::string>{"attachment conversion failed: cancelled"});
}

TEST_F(AttachmentsCoordinatorTest, AConversionThatNeverEndsFailsAfterThirtySeconds) {
    coordinator->addFile(path("a.png"));  // its gate stays shut: a stalled file system
    main->runUntilIdle();
    auto waiting = ready();
    // One second short of the limit the entry must still be there; the next advance makes it 29 +
    // 1 = 30 and the time-out strikes.
    clock->advance(29s);
    main->runUntilIdle();
    EXPECT_EQ(store->entries().size(), 1U);
    clock->advance(1s);
    // Advancing the clock only makes the timer due; the coordinator's reaction runs when the
    // executor is driven.
    main->runUntilIdle();
    EXPECT_TRUE(store->entries().empty());
    ASSERT_TRUE(waiting.handle.isDone());
    EXPECT_EQ(**waiting.titles, std::vector<std::string>{});
    EXPECT_EQ(warnings(), std::vector<std::string>{"attachment conversion failed: timed out after 30 s"});
    // A conversion that ends in time leaves no timer behind.
    factory->passThrough = true;
    coordinator->addFile(path("b.png"));
    ASSERT_TRUE(runUntil(*main, [&] { return !isBusy(); }));
    EXPECT_EQ(clock->pendingTimers(), 0U);
}

TEST_F(AttachmentsCoordinatorTest, AWaiterEndsWhenItsCallerIsCancelled) {
    coordinator->addFile(path("a.png"));
    main->runUntilIdle();
    auto waiting = ready();
    waiting.handle.cancel();
    main->runUntilIdle();
    ASSERT_TRUE(waiting.handle.isDone());
    // Cancelling the waiting task surfaces as an exception, in contrast to removeAll(), after
    // which a waiter ends normally with an empty list.
    EXPECT_THROW(waiting.handle.result(), concurrencykit::CancellationError);
    EXPECT_EQ(store->entries().size(), 1U);  // the conversion goes on
}

TEST_F(AttachmentsCoordinatorTest, ReleasingTheCoordinatorCancelsWhatStillConverts) {
    coordinator->addFile(path("a.png"));
    main->runUntilIdle();
    std::weak_ptr<DefaultAttachmentsCoordinator> weak = coordinator;
    // The test holds the only lasting reference, so the coordinator is destroyed here, with the
    // conversion still at its gate.
    coordinator.reset();
    EXPECT_TRUE(weak.expired());  // the conversion holds it weakly
    factory->openAll();
    ASSERT_TRUE(runUntil(*main, [&] { return factory->running() == 0; }));
    EXPECT_EQ(store->entries().size(), 1U);  // nobody is left to finish it; no composer shows the store any more
    EXPECT_TRUE(warnings().empty());
}

TEST_F(AttachmentsCoordinatorTest, LogLinesNeverCarryPathsOrContents) {
    coordinator->addFile(path("notes.txt"));
    // This file is never written, so its conversion fails on opening, while the text file fails on
    // its type: two different error messages to search.
    coordinator->addFile(path("missing.png"));
    factory->openAll();
    ASSERT_TRUE(runUntil(*main, [&] { return store->entries().empty(); }));
    // The whole log is searched, not just the coordinator's warnings.
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.find(folder.path().string()), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    auto lines = warnings();
    // The two conversions may fail in either order, so the lines are sorted; "N" comes before "t"
    // in ASCII.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"attachment conversion failed: No such file or directory",
                                               "attachment conversion failed: the content type text/plain is not supported"}));
}

}  // namespace
}  // namespace lumora::composer
