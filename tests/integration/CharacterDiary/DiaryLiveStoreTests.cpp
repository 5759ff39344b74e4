/*
 * Exercises the character diary against a backend peer at two levels: the live store called
 * directly, and the diary window's reducer with a live client over the same four backend
 * functions. The base fixture signs in and builds the live store; the derived one adds the
 * window's store, which it touches only on the main executor. Checks look at the diary as shown on
 * this side and at the requests the peer recorded, and a further load reveals what the server has
 * kept. Results of the reducer's effects arrive later, so tests wait for them instead of reading
 * them at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiaryLive/DiaryLiveStore.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Backend/APIClient.h"
#include "Core/FeatureStore/Store.h"
#include "Foundation/ISO8601.h"
#include "HTTPSession/HTTPSession.h"
#include "ImagePipeline/ImagePipeline.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::characterdiarylive {
namespace {

namespace ck = concurrencykit;
using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;
using ck::runBlocking;

// The four backend functions over the signed-in facade.
DiaryBackend backendOver(std::shared_ptr<core::AuthorizedAPI> api) {
    // The functions are given by position: entries, summary, mark as read, reset. Each holds its
    // own shared pointer to the API, so the backend stays usable wherever it is moved.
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

// Keeps the snapshot's order, so comparing the result checks the order as well as the ids.
std::vector<std::string> idsOf(const DiarySnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& entry : snapshot.entries) ids.push_back(entry.id);
    return ids;
}

DiaryEntry::Access accessOf(const DiarySnapshot& snapshot, const std::string& id) {
    // The id must be in the snapshot, as the result of find is used without a check.
    return snapshot.entries.find(id)->access;
}

// The facade works on the main executor: a thread of its own, so the test thread can block.
class DiaryLiveStoreOverNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order is fixed: the facade needs the main executor for the login, and backendOver
        // copies the API pointer, so that must be set before the store is made.
        ck::setMainExecutor(main);
        const auto session = runBlocking(facade->loginAnonymously());
        api = facade->authorize(session, [] {});
        store = DiaryLiveStore::make(backendOver(api));
    }
    void TearDown() override { ck::setMainExecutor(nullptr); }

    std::vector<peers::RecordedRequest> diaryRequests() const {
        std::vector<peers::RecordedRequest> found;
        for (const auto& request : peer.requests()) {
            // Picks out requests for entries; posts that mark entries as read go to another path
            // and stay out of the count.
            if (request.path.find("/diary/v2") != std::string::npos) found.push_back(request);
        }
        return found;
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    peers::BackendPeer peer;
    std::shared_ptr<core::APIClient> facade = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
    std::shared_ptr<core::AuthorizedAPI> api;
    std::shared_ptr<DiaryLiveStore> store;
};

TEST_F(DiaryLiveStoreOverNetworkTest, LoadsPagesBackMarksReadAndResets) {
    auto first = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(idsOf(first), (std::vector<std::string>{"d-3", "d-2"}));
    ASSERT_TRUE(first.stats);
    EXPECT_EQ(first.stats->daysTogether, 34);
    EXPECT_EQ(first.summaryStatus->unreadCount, 2);
    // A first load costs one request for entries, and the missing "before" means that it starts
    // from the newest.
    ASSERT_EQ(diaryRequests().size(), 1u);
    EXPECT_EQ(diaryRequests().back().queryItem("limit"), "200");
    EXPECT_FALSE(diaryRequests().back().queryItem("before"));

    // Back to a date before the second entry: one older page, after "d-2".
    runBlocking(store->loadOlder("char-ivy", *platform::parseISO8601DateTime("2024-06-02T00:00:00Z")));
    // The second request takes the id of the oldest entry held, "d-2", as its cursor, so only what
    // lies before it is asked for.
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
    // Two were unread at the first load and d-3 has been read since, which leaves d-2.
    EXPECT_EQ(reloaded.summaryStatus->unreadCount, 1);

    runBlocking(store->reset("char-ivy"));
    EXPECT_EQ(peer.requests().back().method, "DELETE");
    auto afterReset = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(afterReset, "d-3"), DiaryEntry::Access::locked);
    // The count went from 2 to 1 and is back at 2, so the reset dropped the read mark on the
    // server too.
    EXPECT_EQ(afterReset.summaryStatus->unreadCount, 2);
}

// The pictures the diary shows, the character's portrait and avatar and an
// entry's photo, are addresses on the peer, whatever its port, and load there.
TEST_F(DiaryLiveStoreOverNetworkTest, ThePortraitAvatarsAndPhotosLoadFromThePeer) {
    std::map<std::string, core::AnimationCharacter> characters;
    for (auto& character : runBlocking(api->characterList("1", "3.1.5"))) characters[character.id] = character;
    // A character without media gives an empty value here, so the fatal check below can name the
    // missing picture. An unknown id throws from at().
    const auto media = [&](const std::string& id) { return characters.at(id).media.value_or(core::CharacterMedia{}); };
    const auto diary = runBlocking(store->load("char-ivy"));
    // The text names the picture in a failure message, as all cases share the same checks.
    struct Case {
        const char* what;
        std::optional<std::string> url;
        QSize size;
    };
    const auto pipeline = imagepipeline::ImagePipeline::make();
    for (const auto& [what, url, size] : std::vector<Case>{
             {"Ivy's portrait", media("char-ivy").portraitFull, {240, 320}},
             {"Ivy's avatar", media("char-ivy").avatar, {240, 320}},
             {"Mabel's avatar", media("char-mabel").avatar, {300, 300}},
             {"the photo of d-3", diary.entries.find("d-3")->imageURL, {320, 240}},
         }) {
        ASSERT_TRUE(url) << what;
        // The address is compared with the one this peer reports, because its port is not fixed.
        EXPECT_TRUE(url->starts_with(peer.baseURL())) << what << ": " << *url;
        QImage image;
        // If loading throws, the image stays null and the size check below fails as well.
        EXPECT_NO_THROW(image = runBlocking(pipeline->image({*url, {}}))) << what << ": " << *url;
        EXPECT_EQ(image.size(), size) << what;
    }
}

TEST_F(DiaryLiveStoreOverNetworkTest, AFailedMarkReadReachesTheServerWithTheNextLoad) {
    runBlocking(store->load("char-ivy"));
    // Refuses the first post to this path; the repeated one gets through, as the unread count at
    // the end of the test shows.
    peer.answerStatus(422, 1, "api/relay/char-ivy/diary/read");
    // The error reaches the caller, yet the mark is kept on this side, which the next load relies
    // on.
    EXPECT_ANY_THROW(runBlocking(store->markRead("char-ivy", "d-2")));

    // Still locked on the server, shown revealed here and sent again beside the load.
    auto reloaded = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(reloaded, "d-2"), DiaryEntry::Access::revealed);
    const auto readsOfD2 = [&] {
        int count = 0;
        for (const auto& request : peer.requests()) {
            // The comparison adds 0 or 1. The exact body keeps marks for other entries out of the
            // count.
            count += request.path.ends_with("/diary/read") && request.body == R"({"ids":["d-2"]})";
        }
        return count;
    };
    // Two posts are expected, the refused one and its repeat. The repeat is not part of the
    // awaited load, hence the wait, and the load below must not start before it has arrived or it
    // could still count d-2 as unread.
    EXPECT_TRUE(ck::testing::eventually([&] { return readsOfD2() == 2; }));

    auto confirmed = runBlocking(store->load("char-ivy"));
    EXPECT_EQ(accessOf(confirmed, "d-2"), DiaryEntry::Access::revealed);
    EXPECT_EQ(confirmed.summaryStatus->unreadCount, 1);
}

// The diary window's store over the live client: the reducer's effects reach
// the server, and what the server remembers comes back on the next load.
class DiaryFeatureOverNetworkTest : public DiaryLiveStoreOverNetworkTest {
protected:
    using Feature = characterdiary::DiaryFeature;
    using View = Feature::View;

    // The store lives on the main executor: every touch goes there.
    template <class F>
    auto onMain(F f) {
        // Blocks the calling thread until f has run on the main executor, so captured references
        // stay valid, and hands back the result by value. It must not be called from the main
        // executor itself, which would then wait for its own thread.
        return runBlocking([&]() -> ck::Task<decltype(f())> {
            co_await ck::on(main);
            co_return f();
        });
    }

    void SetUp() override {
        // Comes first because it sets the main executor and the API used below.
        DiaryLiveStoreOverNetworkTest::SetUp();
        Feature::Dependencies dependencies;
        dependencies.diaryClient = makeLiveDiaryClient(backendOver(api));
        // A fixed date and a UTC calendar with weeks from Monday make the result independent of
        // the machine's clock and locale.
        dependencies.date = [] { return *platform::parseISO8601DateTime("2024-06-05T12:00:00Z"); };
        dependencies.calendar = characterdiary::DiaryCalendar("UTC", "en_US", characterdiary::Weekday::monday);
        onMain([&] {
            window = std::make_unique<core::Store<Feature>>(Feature::State({"char-ivy", "Ivy"}), Feature{},
                                                              std::move(dependencies), core::StoreOptions{main});
        });
    }
    void TearDown() override {
        // The window's store is destroyed on its own executor, so this has to happen before the
        // base class clears the main executor.
        onMain([&] { window.reset(); });
        DiaryLiveStoreOverNetworkTest::TearDown();
    }

    // Returns once the store has taken the action. What the reducer changes itself can be checked
    // right after; what its effects bring in needs a wait.
    void send(Feature::Action action) {
        onMain([&] { window->send(std::move(action)); });
    }
    // Waits until the phase and the exact list of ids match together. Both are read in one visit
    // to the main executor, so they belong to the same state. A state that matches already passes
    // at once.
    bool shows(Feature::LoadPhase phase, std::vector<std::string> ids) {
        return ck::testing::eventually([&] {
            return onMain([&] {
                std::vector<std::string> shown;
                for (const auto& entry : window->state().content->entries()) shown.push_back(entry.id);
                return *window->state().loadPhase == phase && shown == ids;
            });
        });
    }
    // The entry must be on display, so call this after shows() has confirmed its id.
    DiaryEntry::Access accessOf(const std::string& id) {
        return onMain([&] { return window->state().content->entries().find(id)->access; });
    }
    // Matches the end of the path, and an empty body accepts whatever was sent.
    int requestsTo(const std::string& method, const std::string& suffix, const std::string& body = "") const {
        int count = 0;
        for (const auto& request : peer.requests()) {
            count += request.method == method && request.path.ends_with(suffix) && (body.empty() || request.body == body);
        }
        return count;
    }

    std::unique_ptr<core::Store<Feature>> window;
};

TEST_F(DiaryFeatureOverNetworkTest, LoadsPagesBackRevealsAndResetsThroughTheReducer) {
    using Loaded = Feature::LoadPhase;
    send(Feature::view(View::Task{}));
    ASSERT_TRUE(shows(Loaded::loaded, {"d-3", "d-2"}));

    // The week of the oldest entry asks for older ones; they arrive through the subscription.
    const auto week = *platform::parseISO8601DateTime("2024-05-27T00:00:00Z");
    // 27 May 2024 is a Monday, so it is a valid first day of a week in the calendar set above;
    // that week ends on 2 June.
    send(Feature::view(View::CalendarWeekAppeared{week}));
    ASSERT_TRUE(shows(Loaded::loaded, {"d-3", "d-2", "d-1"}));
    EXPECT_TRUE(ck::testing::eventually([&] {
        // The phase of the older entries is separate from the entries themselves, so it gets a
        // wait of its own.
        return onMain([&] { return *window->state().historyLoadPhase == Feature::HistoryLoadPhase::idle(); });
    }));

    // Revealed here at once, and the server is told.
    send(Feature::view(View::RevealButtonTapped{"d-3", characterdiary::DiaryLayout::regular}));
    EXPECT_EQ(accessOf("d-3"), DiaryEntry::Access::revealed);
    EXPECT_TRUE(ck::testing::eventually([&] { return requestsTo("POST", "/diary/read", R"({"ids":["d-3"]})") == 1; }));
    send(Feature::view(View::RetryButtonTapped{}));
    // Three entries were on display before the retry, so seeing two again proves that the reload
    // has replaced the list.
    ASSERT_TRUE(shows(Loaded::loaded, {"d-3", "d-2"}));
    EXPECT_EQ(accessOf("d-3"), DiaryEntry::Access::revealed);

    // A confirmed reset forgets the mark and reloads.
    send(Feature::view(View::ResetMemoryButtonTapped{}));
    send(Feature::AlertPresented{core::PresentationAction<Feature::AlertAction>::pressed(Feature::AlertAction::confirmReset)});
    // The path must end with the character's id, so requests for its diary, which go on after the
    // id, do not count.
    EXPECT_TRUE(ck::testing::eventually([&] { return requestsTo("DELETE", "api/relay/char-ivy") == 1; }));
    // The reset ends before the reload begins, so this waits for the reloaded diary.
    EXPECT_TRUE(ck::testing::eventually([&] { return onMain([&] { return !*window->state().isResetting; }); }));
    ASSERT_TRUE(shows(Loaded::loaded, {"d-3", "d-2"}));
    // The mark was still there after the retry above; its absence here comes from the reset and
    // not from loading again.
    EXPECT_EQ(accessOf("d-3"), DiaryEntry::Access::locked);
}

}  // namespace
}  // namespace lumora::characterdiarylive
