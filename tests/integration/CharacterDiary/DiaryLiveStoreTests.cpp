#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CharacterDiaryLive/DiaryLiveStore.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Backend/APIClient.h"
#include "Foundation/ISO8601.h"
#include "HTTPSession/HTTPSession.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::characterdiarylive {
namespace {

namespace ck = concurrencykit;
using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;
using ck::runBlocking;

// The four backend functions over the signed-in facade.
DiaryBackend backendOver(std::shared_ptr<core::AuthorizedAPI> api) {
    return DiaryBackend{
        [api](std::string characterId, std::int64_t limit, std::optional<std::string> before) {
            return api->getDiary(std::move(characterId), limit, std::move(before));
        },
        [api](std::string characterId) { return api->getDiarySummary(std::move(characterId)); },
        [api](std::string characterId, std::vector<std::string> ids) {
            return api->markDiaryRead(std::move(characterId), std::move(ids));
        },
        [api](std::string characterId) { return api->resetMemory(std::move(characterId)); }};
}

std::vector<std::string> idsOf(const DiarySnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& entry : snapshot.entries) ids.push_back(entry.id);
    return ids;
}

DiaryEntry::Access accessOf(const DiarySnapshot& snapshot, const std::string& id) {
    return snapshot.entries.find(id)->access;
}

// The facade works on the main executor: a thread of its own, so the test thread can block.
class DiaryLiveStoreOverNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        const auto session = runBlocking(facade->loginAnonymously());
        store = DiaryLiveStore::make(backendOver(facade->authorize(session, [] {})));
    }
    void TearDown() override { ck::setMainExecutor(nullptr); }

    std::vector<peers::RecordedRequest> diaryRequests() const {
        std::vector<peers::RecordedRequest> found;
        for (const auto& request : peer.requests()) {
            if (request.path.find("/diary/v2") != std::string::npos) found.push_back(request);
        }
        return found;
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    peers::BackendPeer peer;
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<DiaryLiveStore> store;
};

TEST_F(DiaryLiveStoreOverNetworkTest, LoadsPagesBackMarksReadAndResets) {
    auto first = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(idsOf(first), (std::vector<std::string>{"d-3", "d-2"}));
    ASSERT_TRUE(first.stats);
    EXPECT_EQ(first.stats->daysTogether, 34);
    EXPECT_EQ(first.summaryStatus->unreadCount, 2);
    ASSERT_EQ(diaryRequests().size(), 1u);
    EXPECT_EQ(diaryRequests().back().queryItem("limit"), "200");
    EXPECT_FALSE(diaryRequests().back().queryItem("before"));

    // Back to a date before the second entry: one older page, after "d-2".
    runBlocking(store->loadOlder("char-ivy", *platform::parseISO8601DateTime("2024-06-02T00:00:00Z")));
    ASSERT_EQ(diaryRequests().size(), 2u);
    EXPECT_EQ(diaryRequests().back().queryItem("before"), "d-2");

    runBlocking(store->markRead("char-ivy", "d-3"));
    const auto reads = peer.requests();
    EXPECT_NE(reads.back().path.find("/diary/read"), std::string::npos);
    EXPECT_EQ(reads.back().body, R"({"ids":["d-3"]})");

    // The server remembers: the next load shows it read and counts one unread.
    auto reloaded = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(reloaded, "d-3"), DiaryEntry::Access::revealed);
    EXPECT_EQ(accessOf(reloaded, "d-2"), DiaryEntry::Access::locked);
    EXPECT_EQ(reloaded.summaryStatus->unreadCount, 1);

    runBlocking(store->reset("char-ivy"));
    EXPECT_EQ(peer.requests().back().method, "DELETE");
    auto afterReset = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(afterReset, "d-3"), DiaryEntry::Access::locked);
    EXPECT_EQ(afterReset.summaryStatus->unreadCount, 2);
}

TEST_F(DiaryLiveStoreOverNetworkTest, AFailedMarkReadReachesTheServerWithTheNextLoad) {
    runBlocking(store->load("char-ivy"));
    peer.answerStatus(422, 1, "api/relay/char-ivy/diary/read");
    EXPECT_ANY_THROW(runBlocking(store->markRead("char-ivy", "d-2")));

    // Still locked on the server, shown revealed here and sent again beside the load.
    auto reloaded = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(reloaded, "d-2"), DiaryEntry::Access::revealed);
    const auto readsOfD2 = [&] {
        int count = 0;
        for (const auto& request : peer.requests()) {
            count += request.path.ends_with("/diary/read") && request.body == R"({"ids":["d-2"]})";
        }
        return count;
    };
    EXPECT_TRUE(ck::testing::eventually([&] { return readsOfD2() == 2; }));

    auto confirmed = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(confirmed, "d-2"), DiaryEntry::Access::revealed);
    EXPECT_EQ(confirmed.summaryStatus->unreadCount, 1);
}

}  // namespace
}  // namespace lumora::characterdiarylive
