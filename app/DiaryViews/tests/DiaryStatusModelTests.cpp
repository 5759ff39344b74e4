/*
 * Runs the status model against a client whose snapshot streams the test feeds by hand, on an
 * executor that works only when drained. Observing a character starts a task that registers a
 * stream under its id; sending then yields a snapshot into that stream and drains the executor, so
 * the effect is there for the next line. A character must therefore be observed before anything is
 * sent to it. A counter of observer calls tells real changes from repeats.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/DiaryStatusModel.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using characterdiary::DiaryClient;
using characterdiary::DiaryEmotion;
using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;
using characterdiary::DiaryStatus;

// A client whose snapshot streams the test feeds, one per character.
struct Feeds {
    std::map<std::string, ck::StreamContinuation<DiarySnapshot>> streams;
    int refreshes = 0;
};

// Takes both arguments by value so that the coroutine owns them, as its body can run after the
// lambda that called it has returned. Observing a character again replaces its stream in the map.
ck::Task<DiaryClient::Snapshots> updatesOf(std::shared_ptr<Feeds> feeds, std::string characterId) {
    auto [stream, continuation] = ck::makeStream<DiarySnapshot>(ck::BufferingPolicy::bufferingNewest(1));
    feeds->streams[characterId] = continuation;
    co_return std::move(stream);
}

ck::Task<void> failingRefresh(std::shared_ptr<Feeds> feeds) {
    ++feeds->refreshes;
    throw std::runtime_error("offline");
    // Not reached, but it makes this function a coroutine, so the exception is delivered through
    // the task rather than thrown at the call.
    co_return;
}

DiaryClient clientOver(const std::shared_ptr<Feeds>& feeds) {
    DiaryClient client;
    client.updates = [feeds](std::string characterId) { return updatesOf(feeds, std::move(characterId)); };
    client.refreshSummary = [feeds](std::string) { return failingRefresh(feeds); };
    return client;
}

DiarySnapshot withSummary(std::int64_t unread, std::optional<DiaryEmotion> emotion) {
    DiarySnapshot snapshot;
    snapshot.summaryStatus = DiaryStatus{unread, emotion};
    return snapshot;
}

DiaryEntry entry(std::string id, const char* iso, DiaryEntry::Access access, DiaryEmotion emotion) {
    return DiaryEntry{std::move(id),
                      *platform::parseISO8601DateTime(iso),
                      markupparser::AttributedText("t"),
                      markupparser::AttributedText("b"),
                      std::nullopt,
                      emotion,
                      access};
}

class DiaryStatusModelTests : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        model = DiaryStatusModel::make(clientOver(feeds));
        model->observers().add([this] { ++notified; });
    }
    void TearDown() override {
        // Cancelled tasks need one more drain to finish, and that must happen while the main
        // executor is still installed.
        for (auto& handle : running) handle.cancel();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    void observe(const std::string& characterId) {
        running.push_back(ck::spawn(main, model->observe(characterId)));
        main->runUntilIdle();
    }
    void send(const std::string& characterId, DiarySnapshot snapshot) {
        feeds->streams.at(characterId).yield(std::move(snapshot));
        main->runUntilIdle();
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<Feeds> feeds = std::make_shared<Feeds>();
    std::shared_ptr<DiaryStatusModel> model;
    std::vector<ck::TaskHandle<void>> running;
    int notified = 0;
};

TEST_F(DiaryStatusModelTests, FollowsTheCharacterItObserves) {
    observe("A");
    send("A", withSummary(3, DiaryEmotion::love));
    EXPECT_EQ(model->status(), (DiaryStatus{3, DiaryEmotion::love}));
    EXPECT_EQ(notified, 1);

    // An equal status tells nobody.
    send("A", withSummary(3, DiaryEmotion::love));
    EXPECT_EQ(notified, 1);

    // The same character again keeps the badge until its first snapshot.
    running.back().cancel();
    observe("A");
    EXPECT_EQ(model->status(), (DiaryStatus{3, DiaryEmotion::love}));

    // Another character shows the empty status at once; A's late snapshot is dropped.
    observe("B");
    EXPECT_EQ(model->status(), DiaryStatus::empty);
    // One call for the first snapshot and one for the reset; the repeat and the second observation
    // of A added none.
    EXPECT_EQ(notified, 2);
    // A's second observation was not cancelled here, so the model itself has to ignore what
    // arrives for it.
    send("A", withSummary(7, std::nullopt));
    EXPECT_EQ(model->status(), DiaryStatus::empty);
}

TEST_F(DiaryStatusModelTests, ASnapshotWithoutSummaryShowsItsUnreadEntries) {
    observe("A");
    // Two locked entries give the count 2. The mood is that of the newest locked entry, so 2 March
    // wins over 1 March, and the still newer entry of 3 March is left out because it is revealed.
    const DiarySnapshot snapshot({entry("new", "2024-03-02T10:00:00Z", DiaryEntry::Access::locked, DiaryEmotion::love),
                                  entry("old", "2024-03-01T10:00:00Z", DiaryEntry::Access::locked, DiaryEmotion::cry),
                                  entry("read", "2024-03-03T10:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::cry)},
                                 std::nullopt, std::nullopt);
    send("A", snapshot);
    EXPECT_EQ(model->status(), (DiaryStatus{2, DiaryEmotion::love}));
}

TEST_F(DiaryStatusModelTests, AFailedRefreshChangesNothing) {
    observe("A");
    send("A", withSummary(2, std::nullopt));
    const int before = notified;
    auto refresh = ck::spawn(main, model->refreshSummary("A"));
    main->runUntilIdle();
    ASSERT_TRUE(refresh.isDone());
    // The client's exception must end inside the model: the task finishes normally and the badge
    // stays.
    EXPECT_NO_THROW(refresh.result());
    EXPECT_EQ(feeds->refreshes, 1);
    EXPECT_EQ(model->status(), (DiaryStatus{2, std::nullopt}));
    EXPECT_EQ(notified, before);
}

}  // namespace
}  // namespace lumora::ui
