/*
 * Drives the messenger link against the scripted collaborators: the service that keeps a state for
 * each character, the URL builders, the cache on disk and the view model above them. A typical
 * test changes what the backend answers, asks for a refresh, and waits until that refresh has been
 * applied before it reads states, streams, opened links or the cache. Time in the service tests is
 * a number the test moves. The view model tests also replace the main executor, so its jobs run
 * only when the test pumps it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Analytics/TelegramAnalytics.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/App/LinkOpener.h"
#include "Core/App/RefreshScheduler.h"
#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkOnDiskCache.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/Messenger/TelegramURL.h"
#include "Foundation/JSONCoding.h"
#include "HTTP/URLError.h"
#include "tests/support/TemporaryFolder.h"
#include "Core/tests/TelegramLinkFakes.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace fs = std::filesystem;
using ck::Task;
using ck::testing::eventually;
using namespace std::chrono_literals;
using State = TelegramConnectionState;
using Date = TelegramLinkService::Date;
using namespace telegramtesting;


// Everything a subscriber's stream delivered, read on a task of its own.
class Subscriber {
public:
    // Returns once the stream is registered, so no broadcast after it is missed.
    Subscriber(TelegramLinkServing& service, const std::string& characterId) {
        // A lambda coroutine's captures live in the lambda object, which is gone once the
        // constructor returns, so all it needs comes as parameters kept in its frame. The service
        // is taken by reference but used only up to the subscription, which the constructor waits
        // for.
        auto read = [](TelegramLinkServing& service, std::string characterId,
                       std::shared_ptr<Received> received) -> Task<void> {
            auto states = co_await service.stateUpdates(characterId);
            received->subscribed = true;
            while (auto state = co_await states.next()) {
                std::lock_guard lock(received->mutex);
                received->states.push_back(*state);
            }
            received->ended = true;
        };
        task_ = ck::spawn(ck::globalExecutor(), read(service, characterId, received_));
        EXPECT_TRUE(eventually([&] { return received_->subscribed.load(); }));
    }
    // Cancelling does not wait for the task; the shared record keeps its memory valid if the task
    // is still running.
    ~Subscriber() { task_.cancel(); }
    std::vector<State> states() const {
        std::lock_guard lock(received_->mutex);
        return received_->states;
    }
    // The stream began with exactly these states (later ones may follow).
    bool receives(const std::vector<State>& expected) const {
        // Waits for enough states, then compares the front only. Too few in time gives false, and
        // the list never shrinks, so the second read is at least as long as expected.
        if (!eventually([&] { return states().size() >= expected.size(); })) return false;
        const auto got = states();
        return std::equal(expected.begin(), expected.end(), got.begin());
    }
    bool ended() const { return eventually([&] { return received_->ended.load(); }); }

private:
    struct Received {
        std::mutex mutex;
        std::vector<State> states;
        std::atomic<bool> subscribed{false};
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<Received> received_ = std::make_shared<Received>();
    ck::TaskHandle<void> task_;
};

class TelegramLinkServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedAPI> api = std::make_shared<ScriptedAPI>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
    std::shared_ptr<MemoryCache> cache = std::make_shared<MemoryCache>();
    // The test clock, in seconds. The service's date function holds its own pointer to it, so it
    // stays valid even if the service outlives the fixture; it is atomic because the service may
    // read it on another thread.
    std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    // The service comes last because its initialiser uses the members above it.
    std::shared_ptr<TelegramLinkService> service = make(cache);

    std::shared_ptr<TelegramLinkService> make(std::shared_ptr<TelegramLinkCaching> withCache) {
        return TelegramLinkService::make({.api = api,
                                          .opener = opener,
                                          .scheduler = scheduler,
                                          .cache = std::move(withCache),
                                          .currentDate = [seconds = seconds] {
                                              return Date(std::chrono::seconds(seconds->load()));
                                          }});
    }
    State stateOf(const std::string& characterId) { return ck::runBlocking(service->state(characterId)); }
    // Starts the service and waits for the first refresh to be applied.
    void startAndSettle() {
        // Read before the start: a refresh that finished quickly would otherwise be taken for the
        // old count and the wait would time out.
        const int before = api->statusCalls;
        ck::runBlocking(service->start());
        // A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_TRUE(eventually([&] { return api->statusCalls > before; }));
        settle();
    }
    // Every tick so far has reached the backend (each runs one refresh, in
    // one job of the service's executor, behind which a state read queues).
    // Only while no stop() dropped ticks.
    void settle() {
        // Counting calls alone is not enough: the backend has been asked by then, but its answer
        // may not yet be applied, hence the state read that follows.
        ASSERT_TRUE(eventually([&] { return api->statusCalls >= scheduler->ticked; }));
        (void)stateOf("settle");
    }
    void refreshAndSettle() {
        const int before = api->statusCalls;
        ck::runBlocking(service->refresh());
        ASSERT_TRUE(eventually([&] { return api->statusCalls > before; }));
        settle();
    }
    void advance(std::chrono::seconds by) { *seconds += by.count(); }
};

TEST_F(TelegramLinkServiceTest, SubscribersStartWithTheCurrentStateAndFollowTheRefreshes) {
    Subscriber early(*service, "char-ivy");
    EXPECT_TRUE(early.receives({State::notConnected()}));
    api->setBots({ivy, mabel, TelegramBot{"bot-3", "ivy_second_bot", "char-ivy"}});
    startAndSettle();
    // The later bot of one character wins.
    const TelegramBot later{"bot-3", "ivy_second_bot", "char-ivy"};
    EXPECT_EQ(stateOf("char-ivy"), State::connected(later));
    EXPECT_TRUE(early.receives({State::notConnected(), State::connected(later)}));
    EXPECT_EQ(cache->saves, 1);

    // Unchanged: no write, but every open stream hears the state again.
    refreshAndSettle();
    EXPECT_EQ(cache->saves, 1);
    EXPECT_TRUE(early.receives({State::notConnected(), State::connected(later), State::connected(later)}));

    // A failed status call changes nothing and sends nothing.
    api->statusFails = true;
    refreshAndSettle();
    // Still three: the first state and one for each of the two good refreshes.
    EXPECT_EQ(early.states().size(), 3u);
    EXPECT_EQ(stateOf("char-ivy"), State::connected(later));

    // Gone at the backend: notConnected, and the cache follows.
    api->statusFails = false;
    api->setBots({mabel});
    refreshAndSettle();
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    EXPECT_EQ(cache->bots(), std::vector<TelegramBot>{mabel});

    ck::runBlocking(service->stop());
    EXPECT_TRUE(early.ended());
    // stop() forgets the states, so even a bot the backend still lists reads as not connected.
    EXPECT_EQ(stateOf("char-mabel"), State::notConnected());
}

TEST_F(TelegramLinkServiceTest, RefreshIfNeededAsksAgainOnlyAfterThirtySeconds) {
    startAndSettle();
    const int refreshes = scheduler->refreshes;
    struct Step {
        std::chrono::seconds after;
        bool asks;
    };
    // From the start's own request: 29 s is too soon, 30 s is not; then again from that one.
    for (const Step& step : {Step{29s, false}, Step{1s, true}, Step{29s, false}, Step{1s, true}}) {
        const int before = scheduler->refreshes;
        // The clock stands at 29, 30, 59 and 60 seconds after the start, so the second and fourth
        // step ask. Measured from the start alone, the third would ask too; it does not, because
        // the request at 30 restarted the wait.
        advance(step.after);
        ck::runBlocking(service->refreshIfNeeded());
        EXPECT_EQ(scheduler->refreshes - before, step.asks ? 1 : 0) << step.after.count();
        settle();
    }
    // The scheduler's start() ticks without raising this counter, so the two are the refreshes
    // asked for at 30 and 60 seconds.
    EXPECT_EQ(scheduler->refreshes, refreshes + 2);
}

TEST_F(TelegramLinkServiceTest, ConnectStartsOneLinkOpensTheAppLinkAndPollsUntilTheBotIsActive) {
    startAndSettle();
    Subscriber ivyStates(*service, "char-ivy");
    api->initGate.close();
    auto first = ck::spawn(ck::globalExecutor(), service->connect("char-ivy"));
    ASSERT_TRUE(eventually([&] { return api->initGate.arrived() == 1; }));
    // A second tap while the first init runs starts nothing.
    ck::runBlocking(service->connect("char-ivy"));
    // Opened only now: the second connect above returned while the first was still held, so it did
    // not wait for it.
    api->initGate.open();
    ck::runBlocking(first.value());
    EXPECT_EQ(api->inits, 1);
    // The https link is turned into the app's scheme: the path becomes the domain parameter and
    // the query follows it.
    EXPECT_EQ(opener->links(), std::vector<std::string>{"tg://resolve?domain=newbot/ivy_helper_bot&start=link-abc"});
    // A pending link sets periodic ticks to 5 seconds, so that a finished link is noticed without
    // a tap.
    EXPECT_EQ(scheduler->lastInterval(), std::optional<ck::Clock::Duration>(5s));
    EXPECT_TRUE(ivyStates.receives({State::notConnected(), State::pending(), State::pending()}));

    // Pending again later: the same deep link, no backend call, the clock not renewed.
    advance(599s);
    ck::runBlocking(service->connect("char-ivy"));
    EXPECT_EQ(api->inits, 1);
    EXPECT_EQ(opener->links().size(), 2u);
    refreshAndSettle();
    EXPECT_EQ(stateOf("char-ivy"), State::pending());
    // 599 + 1 = 600 seconds after the first connect, when the pending link runs out. Had the
    // second connect renewed the clock, only 1 second would have passed and the state would still
    // be pending.
    advance(1s);
    refreshAndSettle();
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    // An empty interval: with nothing pending, periodic ticks are off.
    EXPECT_EQ(scheduler->lastInterval(), std::optional<ck::Clock::Duration>());

    // A new link that the backend then reports active.
    ck::runBlocking(service->connect("char-ivy"));
    api->setBots({ivy});
    refreshAndSettle();
    EXPECT_EQ(stateOf("char-ivy"), State::connected(ivy));
    EXPECT_EQ(scheduler->lastInterval(), std::optional<ck::Clock::Duration>());
    // Connected: nothing more to do.
    const auto opened = opener->links().size();
    ck::runBlocking(service->connect("char-ivy"));
    // Two inits in all: the first link and the one after it ran out. Reopening a pending link and
    // tapping a connected one add none.
    EXPECT_EQ(api->inits, 2);
    EXPECT_EQ(opener->links().size(), opened);
}

// Given up while the backend still makes the link: its answer opens nothing
// and brings the pending link back for nobody.
TEST_F(TelegramLinkServiceTest, ALinkGivenUpWhileItsInitRunsOpensNothing) {
    startAndSettle();
    api->initGate.close();
    auto connecting = ck::spawn(ck::globalExecutor(), service->connect("char-ivy"));
    ASSERT_TRUE(eventually([&] { return api->initGate.arrived() == 1; }));
    EXPECT_EQ(stateOf("char-ivy"), State::pending());
    ck::runBlocking(service->cancelLink("char-ivy"));
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    api->initGate.open();
    // The late answer ends the connect without an exception; giving up is no failure.
    ck::runBlocking(connecting.value());
    EXPECT_TRUE(opener->links().empty());
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    EXPECT_EQ(scheduler->lastInterval(), std::optional<ck::Clock::Duration>());
}

TEST_F(TelegramLinkServiceTest, FailuresOfTheLinkReachTheCaller) {
    startAndSettle();
    struct Case {
        const char* name;
        bool initFails;
        std::string initLink;
        std::vector<std::string> refused;
        State after;
        std::vector<std::string> opened;
    };
    // The state after a failure depends on how far it got. Without an init there is no link, so it
    // is not connected; once the link exists it stays pending even when nothing could open it, and
    // a later tap can try again. A link outside t.me has no app form, so only the web link is
    // tried.
    const Case cases[] = {
        {"init refused", true, deepLink, {}, State::notConnected(), {}},
        {"no messenger app: the web link", false, deepLink, {"tg"}, State::pending(),
         {"tg://resolve?domain=newbot/ivy_helper_bot&start=link-abc", deepLink}},
        {"neither opens", false, deepLink, {"tg", "https"}, State::pending(),
         {"tg://resolve?domain=newbot/ivy_helper_bot&start=link-abc", deepLink}},
        {"a link elsewhere opens only as a web link", false, "https://example.com/ivy", {"https"}, State::pending(),
         {"https://example.com/ivy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pending link from the row before would be reopened without an init, so the stop clears
        // it. No settle here: ticks dropped by stop() may not reach the backend, and its count
        // might then never catch up.
        ck::runBlocking(service->stop());
        ck::runBlocking(service->start());
        api->initFails = c.initFails;
        api->initLink = c.initLink;
        {
            std::lock_guard lock(opener->mutex);
            opener->opened.clear();
            opener->refused = c.refused;
        }
        // The connect fails if there is no link or if each form that was tried was refused: both
        // schemes for t.me, https alone for the other link. Refusing only tg is no failure, as the
        // web link takes over.
        const bool fails = c.initFails || c.refused.size() == 2 || c.refused == std::vector<std::string>{"https"};
        if (fails) {
            EXPECT_ANY_THROW(ck::runBlocking(service->connect("char-ivy")));
        } else {
            EXPECT_NO_THROW(ck::runBlocking(service->connect("char-ivy")));
        }
        EXPECT_EQ(stateOf("char-ivy"), c.after);
        EXPECT_EQ(opener->links(), c.opened);
    }
}

TEST_F(TelegramLinkServiceTest, UnlinkShowsDisconnectingThenTheOutcome) {
    api->setBots({ivy, mabel});
    startAndSettle();
    Subscriber ivyStates(*service, "char-ivy");
    // No bot: nothing happens.
    ck::runBlocking(service->disconnect("char-nobody"));
    EXPECT_EQ(api->unlinkCalls(), 0u);

    // Failed: disconnecting, then connected again, and the caller hears of it.
    api->unlinkFails = true;
    api->unlinkGate.close();
    auto failing = ck::spawn(ck::globalExecutor(), service->disconnect("char-ivy"));
    ASSERT_TRUE(eventually([&] { return api->unlinkGate.arrived() == 1; }));
    EXPECT_EQ(stateOf("char-ivy"), State::disconnecting());
    api->unlinkGate.open();
    EXPECT_ANY_THROW(ck::runBlocking(failing.value()));
    EXPECT_EQ(stateOf("char-ivy"), State::connected(ivy));
    settle();  // the refresh it asked for still lists the bot

    // Succeeded: gone at once, from the cache too, even when the next refresh fails.
    api->unlinkFails = false;
    // With the status call failing, no refresh can take the bot away, so the change below comes
    // from the unlink itself.
    api->statusFails = true;
    ck::runBlocking(service->disconnect("char-ivy"));
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    EXPECT_EQ(cache->bots(), std::vector<TelegramBot>{mabel});
    // In order: the state at subscription, the first unlink, its rollback, the refresh that still
    // lists the bot, the second unlink and its success.
    EXPECT_TRUE(ivyStates.receives({State::connected(ivy), State::disconnecting(), State::connected(ivy),
                                    State::connected(ivy), State::disconnecting(), State::notConnected()}));
}

TEST_F(TelegramLinkServiceTest, TheCacheShowsLinkedCharactersFromTheStartAndResetErasesIt) {
    cache->stored = {ivy};
    // The backend gives no list in this test, so a connected state can come only from the cache.
    api->statusFails = true;
    Subscriber ivyStates(*service, "char-ivy");
    ck::runBlocking(service->start());
    EXPECT_EQ(stateOf("char-ivy"), State::connected(ivy));
    EXPECT_TRUE(ivyStates.receives({State::notConnected(), State::connected(ivy)}));

    // stop() keeps the cache: a new start restores it again.
    ck::runBlocking(service->stop());
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    EXPECT_EQ(cache->bots(), std::vector<TelegramBot>{ivy});
    ck::runBlocking(service->start());
    EXPECT_EQ(stateOf("char-ivy"), State::connected(ivy));
    EXPECT_EQ(scheduler->starts, 2);

    ck::runBlocking(service->reset());
    EXPECT_EQ(cache->clears, 1);
    EXPECT_TRUE(cache->bots().empty());
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());

    // An empty cache leaves the state alone and sends nothing.
    Subscriber later(*service, "char-ivy");
    ck::runBlocking(service->start());
    (void)stateOf("char-ivy");
    // Exactly one: the status call still fails and nothing was restored, so neither source sends a
    // state.
    EXPECT_EQ(later.states(), std::vector<State>{State::notConnected()});
}

TEST_F(TelegramLinkServiceTest, ALinkInitEndingAfterASignOutIsDropped) {
    startAndSettle();
    api->initGate.close();
    auto connecting = ck::spawn(ck::globalExecutor(), service->connect("char-ivy"));
    ASSERT_TRUE(eventually([&] { return api->initGate.arrived() == 1; }));
    // Unlike cancelLink, this resets the whole service while the init is held; the answer then
    // belongs to a session that is over.
    ck::runBlocking(service->reset());
    api->initGate.open();
    ck::runBlocking(connecting.value());
    EXPECT_TRUE(opener->links().empty());
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
}

TEST(TelegramURL, BuildersTable) {
    struct Case {
        std::string input;
        std::optional<std::string> appLink;  // appURL(from:)
    };
    // Only https on host t.me, without this port and with a path, is converted. The host ignores
    // case and surplus slashes go: //example_bot// gives example_bot. A query follows the domain
    // parameter after &.
    for (const Case& c : {
             Case{"https://t.me/example_bot?a=1", "tg://resolve?domain=example_bot&a=1"},
             Case{"https://t.me/newbot/ivy_helper_bot?start=link-abc",
                  "tg://resolve?domain=newbot/ivy_helper_bot&start=link-abc"},
             Case{"https://T.ME//example_bot//", "tg://resolve?domain=example_bot"},
             Case{"https://t.me/", std::nullopt},
             Case{"https://t.me", std::nullopt},
             Case{"https://example.com/example_bot", std::nullopt},
             Case{"http://t.me/example_bot", std::nullopt},
             Case{"https://t.me:8443/example_bot", std::nullopt},
             Case{"not a link", std::nullopt},
         }) {
        SCOPED_TRACE(c.input);
        if (c.appLink) {
            EXPECT_EQ(telegramurl::appURL(c.input), *c.appLink);
        } else {
            try {
                (void)telegramurl::appURL(c.input);
                ADD_FAILURE() << "converted";
            } catch (const http::URLError& error) {
                EXPECT_EQ(error.code(), http::URLError::Code::badURL);
            }
        }
    }
    EXPECT_EQ(telegramurl::chatURL("ivy_helper_bot"), "https://t.me/ivy_helper_bot");
    EXPECT_EQ(telegramurl::appURLForUsername("ivy_helper_bot"), "tg://resolve?domain=ivy_helper_bot");
    EXPECT_EQ(telegramurl::resolveURL({}), "tg://resolve");
    // Slashes, question marks, spaces and percent escapes in a name would alter the link built
    // from it, so they throw, as do an empty name and one of 65 characters; one of 64 passes
    // below.
    for (const std::string& bad :
         std::vector<std::string>{"", "ivy bot", "../x", "ivy?x=1", "ivy/../x", "ivy%2F", std::string(65, 'a')}) {
        EXPECT_THROW((void)telegramurl::chatURL(bad), http::URLError) << bad;
        EXPECT_THROW((void)telegramurl::appURLForUsername(bad), http::URLError) << bad;
    }
    EXPECT_NO_THROW((void)telegramurl::chatURL(std::string(64, 'a')));
}

class TelegramLinkCacheTest : public ::testing::Test {
protected:
    testsupport::TemporaryFolder folder{"lumora-links"};
    std::shared_ptr<ck::Executor> executor = ck::SerialExecutor::makeWithThread("cache");
    // Each call makes a new cache object, but the file depends on the user, so two objects for one
    // user read each other's saves. Tests use this to look at what a service wrote.
    std::shared_ptr<TelegramLinkOnDiskCache> cacheFor(const std::string& user) {
        return TelegramLinkOnDiskCache::make(user, folder.path() / "TelegramLinks", executor);
    }
};

TEST_F(TelegramLinkCacheTest, OneOwnerOnlyFilePerUserThatRoundTrips) {
    auto alice = cacheFor("user-alice");
    auto bob = cacheFor("user-bob");
    ASSERT_TRUE(alice && bob);
    EXPECT_NE(alice->file(), bob->file());
    // No file yet is an empty list, not an error.
    EXPECT_TRUE(ck::runBlocking(alice->loadBots()).empty());
    ck::runBlocking(alice->saveBots({ivy, mabel}));
    ck::runBlocking(bob->saveBots({mabel}));
    EXPECT_EQ(ck::runBlocking(alice->loadBots()), (std::vector<TelegramBot>{ivy, mabel}));
    EXPECT_EQ(ck::runBlocking(bob->loadBots()), std::vector<TelegramBot>{mabel});
    struct stat status {};
    ASSERT_EQ(::stat(alice->file().c_str(), &status), 0);
    // The mask drops the file type bits. Read and write for the owner, nothing for group and
    // others; the folder adds the execute bit its owner needs to enter it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(alice->file().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The name says nothing of the user.
    EXPECT_EQ(alice->file().filename().string().find("alice"), std::string::npos);

    ck::runBlocking(alice->clear());
    EXPECT_TRUE(ck::runBlocking(alice->loadBots()).empty());
    EXPECT_EQ(ck::runBlocking(bob->loadBots()), std::vector<TelegramBot>{mabel});
    ck::runBlocking(alice->clear());  // nothing to erase is no failure
}

TEST_F(TelegramLinkCacheTest, SavesUpdateInPlaceDropTheMissingAndAppendTheNew) {
    struct Case {
        std::vector<TelegramBot> stored;
        std::vector<TelegramBot> given;
        std::vector<TelegramBot> result;
    };
    // Same character as ivy but another bot, which shows that records are matched by character and
    // not by bot.
    const TelegramBot ivyRenamed{"bot-9", "ivy_new_bot", "char-ivy"};
    const TelegramBot rose{"bot-4", "rose_bot", "char-rose"};
    // Stored order wins. From ivy, mabel and the given mabel, ivyRenamed the result is ivyRenamed,
    // mabel: each keeps its old place with the new content. With rose, mabel given, ivy is
    // dropped, mabel stays and rose goes to the end. Duplicates fold into the first place with the
    // last content.
    for (const Case& c : {
             Case{{ivy, mabel}, {}, {}},
             Case{{ivy, mabel}, {mabel, ivyRenamed}, {ivyRenamed, mabel}},
             Case{{ivy, mabel}, {rose, mabel}, {mabel, rose}},
             // Two bots for one character: one record, the later bot.
             Case{{}, {ivy, rose, ivyRenamed}, {ivyRenamed, rose}},
             Case{{ivy, ivy}, {ivyRenamed}, {ivyRenamed}},
         }) {
        EXPECT_EQ(TelegramLinkOnDiskCache::merged(c.stored, c.given), c.result);
    }
}

TEST_F(TelegramLinkCacheTest, AnUnreadableFileRestoresNothingAndIsReplacedAtTheNextSave) {
    auto cache = cacheFor("user-alice");
    ck::runBlocking(cache->saveBots({ivy}));
    // A temporary torn by a crash beside it never replaces the good file.
    std::ofstream(cache->file().parent_path() / ("." + cache->file().filename().string() + ".a1b2c3")) << "{\"bots\": [";
    EXPECT_EQ(ck::runBlocking(cache->loadBots()), std::vector<TelegramBot>{ivy});

    for (const char* bad : {"{\"bots\": [", "[]", "{\"bots\": {}}", "{\"bots\": [{\"botId\": 1}]}",
                            "{\"bots\": [{\"botId\": \"b\", \"botUsername\": \"u\"}]}", "\x00"}) {
        SCOPED_TRACE(bad);
        // The stream is a temporary, closed and flushed at the end of this statement, so the load
        // reads the full content.
        std::ofstream(cache->file(), std::ios::trunc) << bad;
        // Broken content is reported, while a missing file loads as empty; a caller can tell the
        // two apart.
        EXPECT_THROW(ck::runBlocking(cache->loadBots()), platform::DecodingError);
        // A save updates what is stored, so it has to treat an unreadable file as holding nothing
        // instead of failing.
        ck::runBlocking(cache->saveBots({mabel}));
        EXPECT_EQ(ck::runBlocking(cache->loadBots()), std::vector<TelegramBot>{mabel});
    }
}

TEST_F(TelegramLinkCacheTest, TheServiceKeepsItsBotsAcrossAStopAndForgetsThemAtReset) {
    auto api = std::make_shared<ScriptedAPI>();
    api->setBots({ivy});
    auto scheduler = std::make_shared<RecordingScheduler>();
    auto make = [&] {
        return TelegramLinkService::make(
            {.api = api, .opener = std::make_shared<RecordingOpener>(), .scheduler = scheduler, .cache = cacheFor("user-alice")});
    };
    auto service = make();
    ck::runBlocking(service->start());
    // The save follows an asynchronous refresh, so the test polls the file through a second cache
    // object; stopping earlier could come before the save.
    ASSERT_TRUE(eventually([&] { return !ck::runBlocking(cacheFor("user-alice")->loadBots()).empty(); }));
    ck::runBlocking(service->stop());

    // The next launch shows the bot before the backend answers.
    api->statusFails = true;
    auto next = make();
    ck::runBlocking(next->start());
    EXPECT_EQ(ck::runBlocking(next->state("char-ivy")), State::connected(ivy));
    ck::runBlocking(next->reset());
    EXPECT_FALSE(fs::exists(cacheFor("user-alice")->file()));
}

// Records the analytics events the view model sends.
class RecordingAnalytics final : public TelegramAnalyticsProtocol {
public:
    // No lock: the model is called, and the main executor pumped, from the test's own thread.
    void track(const TelegramAnalytics& event) override { events.push_back(event); }
    std::vector<TelegramAnalytics> events;
};

constexpr auto kSource = analytics::AnalyticsInteractionSource::sideMenu;
const TelegramAnalytics linkStart{TelegramAnalytics::TelegramLinkStart{kSource}};
const TelegramAnalytics chatStart{TelegramAnalytics::TelegramChatStart{kSource}};
const TelegramAnalytics unlink{TelegramAnalytics::TelegramUnlink{kSource}};

class TelegramConnectionViewModelTest : public TelegramLinkServiceTest {
protected:
    void SetUp() override {
        // The main executor is process-wide, so the former one is kept and put back in TearDown;
        // otherwise later tests would queue jobs on an executor nobody pumps.
        previousMain = ck::mainExecutor();
        ck::setMainExecutor(main);
    }
    void TearDown() override {
        main->runUntilIdle();
        ck::setMainExecutor(previousMain);
    }
    std::shared_ptr<TelegramConnectionViewModel> makeModel(std::function<void()> showScreen = {}) {
        AnimationCharacter character;
        character.id = "char-ivy";
        character.title = "Ivy";
        return std::make_shared<TelegramConnectionViewModel>(
            character, service, TelegramConnectionAnalytics(recorder, kSource),
            std::move(showScreen));
    }
    // Runs the main executor until `condition` holds, while the service works on its own.
    bool mainUntil(const std::function<bool()>& condition) {
        // Pumps before each check: jobs the model queued on the manual executor do not run by
        // themselves, so a plain wait would time out.
        return eventually([&] {
            main->runUntilIdle();
            return condition();
        });
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::Executor> previousMain;
    std::shared_ptr<RecordingAnalytics> recorder = std::make_shared<RecordingAnalytics>();
};

TEST_F(TelegramConnectionViewModelTest, AppliedStatesNotifyOnlyRealChanges) {
    auto model = makeModel();
    // Before the first state arrives the display says connected although the model is not
    // connected, so the first notConnected changes the display but not the state.
    EXPECT_EQ(model->displayState(), TelegramConnectionDisplayState::connected);
    EXPECT_FALSE(model->isConnected());
    int stateChanges = 0;
    int displayChanges = 0;
    model->stateObservers().add([&] { ++stateChanges; });
    model->displayStateObservers().add([&] { ++displayChanges; });
    struct Step {
        State state;
        TelegramConnectionDisplayState display;
        int stateChanges;
        int displayChanges;
    };
    using D = TelegramConnectionDisplayState;
    // The counts are running totals. Disconnecting after pending changes the state (2) but not the
    // display, which is pending for both. The same bot twice changes nothing; another bot changes
    // the state (4) and leaves the display count at 3.
    for (const Step& step : {Step{State::notConnected(), D::connect, 0, 1}, Step{State::pending(), D::pending, 1, 2},
                             Step{State::disconnecting(), D::pending, 2, 2}, Step{State::connected(ivy), D::connected, 3, 3},
                             Step{State::connected(ivy), D::connected, 3, 3}, Step{State::connected(mabel), D::connected, 4, 3}}) {
        model->applyState(step.state);
        EXPECT_EQ(model->displayState(), step.display);
        EXPECT_EQ(stateChanges, step.stateChanges);
        EXPECT_EQ(displayChanges, step.displayChanges);
    }
}

TEST_F(TelegramConnectionViewModelTest, TapsByStateSendTheirEventAndCallTheService) {
    struct Case {
        const char* name;
        State state;
        bool viaConnectIfNeeded;
        bool withScreen;
        std::vector<TelegramAnalytics> events;
        int screens;
        int inits;
    };
    api->setBots({ivy});
    // The service itself is connected to ivy throughout, while applyState sets only what the model
    // believes.
    startAndSettle();
    const Case cases[] = {
        {"tap, not connected, no screen", State::notConnected(), false, false, {}, 0, 0},
        {"tap, not connected", State::notConnected(), false, true, {}, 1, 0},
        {"tap, disconnecting", State::disconnecting(), false, true, {}, 0, 0},
        {"tap, connected: the chat", State::connected(ivy), false, true, {chatStart}, 0, 0},
        {"connect if needed, connected", State::connected(ivy), true, true, {}, 0, 0},
        {"connect if needed, disconnecting", State::disconnecting(), true, true, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int screens = 0;
        auto model = c.withScreen ? makeModel([&] { ++screens; }) : makeModel();
        recorder->events.clear();
        const int inits = api->inits;
        model->applyState(c.state);
        c.viaConnectIfNeeded ? model->connectIfNeeded() : model->handleTap();
        main->runUntilIdle();
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(screens, c.screens);
        EXPECT_EQ(api->inits - inits, c.inits);
    }
    // The chat opened in the messenger app.
    ASSERT_TRUE(mainUntil([&] { return !opener->links().empty(); }));
    EXPECT_EQ(opener->links().back(), "tg://resolve?domain=ivy_helper_bot");

    // Not connected: neither openChat nor disconnect sends or calls anything.
    auto model = makeModel();
    recorder->events.clear();
    for (const State& state : {State::notConnected(), State::pending(), State::disconnecting()}) {
        model->applyState(state);
        model->openChat();
        model->disconnect();
    }
    main->runUntilIdle();
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(TelegramConnectionViewModelTest, AFailedConnectRaisesTheAlertOnceAndAFailedUnlinkNothing) {
    startAndSettle();
    auto model = makeModel();
    int alerts = 0;
    model->showConnectErrorObservers().add([&] { ++alerts; });
    api->initFails = true;
    model->applyState(State::notConnected());
    model->connectIfNeeded();
    ASSERT_TRUE(mainUntil([&] { return model->showConnectError(); }));
    // Pending: a tap resumes (and counts) again; the flag is already up.
    model->applyState(State::pending());
    // The first failure put the service back to not connected, so this tap runs a second init; the
    // model's pending state was set by hand.
    model->handleTap();
    ASSERT_TRUE(mainUntil([&] { return api->inits == 2; }));
    // Queued behind the failing connect: its failure is on the main executor now.
    EXPECT_EQ(stateOf("char-ivy"), State::notConnected());
    main->runUntilIdle();
    // The flag was still up at the second failure, and observers hear only of a change.
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(recorder->events, (std::vector<TelegramAnalytics>{linkStart, linkStart}));
    // Lowered here, so that the last check can tell whether the failed unlink raised it.
    model->setShowConnectError(false);

    api->setBots({ivy});
    api->unlinkFails = true;
    // The service needs to know the bot, since disconnect without one calls nothing.
    refreshAndSettle();
    model->applyState(State::connected(ivy));
    model->disconnect();
    // The fake records the call before it fails, so the outcome still has to travel back: hence
    // the pumping and settling that follow.
    ASSERT_TRUE(mainUntil([&] { return api->unlinkCalls() == 1; }));
    main->runUntilIdle();
    settle();
    main->runUntilIdle();
    EXPECT_FALSE(model->showConnectError());
    EXPECT_EQ(recorder->events.back(), unlink);
}

TEST_F(TelegramConnectionViewModelTest, ObserveFollowsTheServiceUntilItsStreamEnds) {
    api->setBots({ivy});
    auto model = makeModel();
    // The task runs on the manual executor, so it does not subscribe until the first pump. Nothing
    // is lost by that: a stream begins with the current state.
    auto observing = ck::spawn(main, model->observe());
    ck::runBlocking(service->start());
    ASSERT_TRUE(mainUntil([&] { return model->isConnected(); }));
    EXPECT_EQ(model->displayState(), TelegramConnectionDisplayState::connected);
    api->setBots({});
    refreshAndSettle();
    ASSERT_TRUE(mainUntil([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }));
    ck::runBlocking(service->stop());
    ASSERT_TRUE(mainUntil([&] { return observing.isDone(); }));
    // The last state stays.
    EXPECT_EQ(model->state(), State::notConnected());

    // Cancelled: ends at the stream's next wait.
    auto again = ck::spawn(main, model->observe());
    ck::runBlocking(service->start());
    ASSERT_TRUE(mainUntil([&] { return api->statusCalls > 0; }));
    // The task ends on the main executor, so the cancellation takes effect only as mainUntil
    // pumps.
    again.cancel();
    ASSERT_TRUE(mainUntil([&] { return again.isDone(); }));
}

}  // namespace
}  // namespace lumora::core
