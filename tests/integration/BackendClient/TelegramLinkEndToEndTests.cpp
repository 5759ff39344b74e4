// The messenger link end to end: the link service over the real backend
// client and the backend peer's messenger endpoints, the real opener over a
// stand-in desktop opener script and the real xdg-mime on the test's own XDG
// folders, the real refresh scheduler on a test clock, the on-disk cache in a
// temporary folder; the view model over it where the link never completes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/App/LinkOpener.h"
#include "Core/App/RefreshScheduler.h"
#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkOnDiskCache.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "HTTPSession/HTTPSession.h"
#include "Workspace/Workspace.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace fs = std::filesystem;
using ck::runBlocking;
using ck::testing::eventually;
using State = TelegramConnectionState;
using namespace std::chrono_literals;

const std::string appLink = "tg://resolve?domain=newbot/ivy_helper_bot&start=link-abc";
const std::string webLink = "https://t.me/newbot/ivy_helper_bot?start=link-abc";

class TelegramLinkEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        fs::create_directories(folder.path() / "config");
        fs::create_directories(folder.path() / "data" / "applications");
        environment.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
        environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
        environment.set("XDG_DATA_DIRS", (folder.path() / "data").string());
        environment.set("XDG_CONFIG_DIRS", (folder.path() / "config").string());
        environment.unset("XDG_CURRENT_DESKTOP");
        environment.unset("DESKTOP_SESSION");
        const fs::path script = folder.path() / "open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder.path() / "opened").string() << "'\n";
        ::chmod(script.c_str(), 0755);
        workspace = platform::makeDesktopWorkspace({script.string()});
        api = facade->authorize(runBlocking(facade->loginAnonymously()), [] {});
    }
    void TearDown() override {
        if (service) runBlocking(service->stop());
        ck::setMainExecutor(nullptr);
    }

    void registerMessenger() {
        std::ofstream(folder.path() / "data" / "applications" / "messenger.desktop")
            << "[Desktop Entry]\nType=Application\nName=Messenger\nExec=true %u\nMimeType=x-scheme-handler/tg;\n";
        std::ofstream(folder.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/tg=messenger.desktop\n";
    }
    std::shared_ptr<TelegramLinkService> makeService() {
        return TelegramLinkService::make({.api = api,
                                          .opener = std::make_shared<LinkOpener>(workspace),
                                          .scheduler = RefreshScheduler::make(nullptr, clock),
                                          .cache = TelegramLinkOnDiskCache::make("user-1", folder.path() / "links", main),
                                          .currentDate = [seconds = seconds] {
                                              return TelegramLinkService::Date(std::chrono::seconds(seconds->load()));
                                          }});
    }
    // `read` of what the main thread owns, on the main thread.
    template <class F>
    auto onMain(F read) {
        return runBlocking([&]() -> ck::Task<decltype(read())> {
            co_await ck::on(main);
            co_return read();
        }());
    }
    std::size_t requestsEndingIn(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) count += request.path.ends_with(path) ? 1 : 0;
        return count;
    }
    std::string opened() const {
        std::ifstream in(folder.path() / "opened");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    State stateOf(const std::string& characterId) { return runBlocking(service->state(characterId)); }
    std::size_t statusPolls() const { return requestsEndingIn("managed-bots/status"); }
    // Poll periods pass one at a time (each once the poll task sleeps on the
    // clock, then until its status poll reached the backend) until `done`.
    bool pollUntil(const std::function<bool()>& done, int periods) {
        for (int period = 0; period < periods; ++period) {
            const std::size_t before = statusPolls();
            if (!eventually([&] { return done() || clock->pendingTimers() >= 1; })) return false;
            if (done()) return true;
            clock->advance(5s);
            if (!eventually([&] { return statusPolls() > before; })) return false;
        }
        return eventually(done);
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    testsupport::TemporaryFolder folder{"lumora-telegram-e2e"};
    testsupport::ScopedEnvironment environment;
    peers::BackendPeer peer;
    std::shared_ptr<platform::HTTPSession> session = platform::HTTPSession::make();
    std::shared_ptr<APIClient> facade = std::make_shared<APIClient>(peer.baseURL(), session);
    std::shared_ptr<AuthorizedAPI> api;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    // The service's date, in seconds.
    std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    std::shared_ptr<TelegramLinkService> service;
};

TEST_F(TelegramLinkEndToEndTest, ALinkOpensInTheMessengerBecomesActiveSurvivesARestartAndUnlinks) {
    registerMessenger();
    service = makeService();
    runBlocking(service->start());
    ASSERT_TRUE(eventually([&] { return stateOf("char-ivy") == State::connected({"bot-1", "ivy_helper_bot", "char-ivy"}); }));

    runBlocking(service->connect("char-mabel"));
    EXPECT_EQ(opened(), appLink + "\n");
    EXPECT_EQ(stateOf("char-mabel"), State::pending());
    // The backend reports the bot active at the second poll from now; polls come every 5 s while pending.
    peer.activateTelegramBot("char-mabel", 2);
    const TelegramBot mabel{"bot-char-mabel", "ivy_helper_bot", "char-mabel"};
    // Active at the second poll after the activation: the refresh that connect
    // asked for may reach the backend before the activation or after it (then
    // it is the first), and polling stops once the bot is active.
    ASSERT_TRUE(pollUntil([&] { return stateOf("char-mabel") == State::connected(mabel); }, 4));

    // The next launch shows both before the backend answers.
    runBlocking(service->stop());
    peer.answerStatus(500, 1, "api/agentic-chats/telegram/managed-bots/status");
    service = makeService();
    runBlocking(service->start());
    EXPECT_EQ(stateOf("char-mabel"), State::connected(mabel));

    runBlocking(service->disconnect("char-mabel"));
    EXPECT_EQ(stateOf("char-mabel"), State::notConnected());
    runBlocking(service->reset());
    EXPECT_FALSE(fs::exists(TelegramLinkOnDiskCache::make("user-1", folder.path() / "links", main)->file()));
}

TEST_F(TelegramLinkEndToEndTest, WithoutAMessengerAppTheWebLinkOpens) {
    service = makeService();
    runBlocking(service->start());
    runBlocking(service->connect("char-mabel"));
    EXPECT_EQ(opened(), webLink + "\n");
    EXPECT_EQ(stateOf("char-mabel"), State::pending());
}

// The backend never reports the bot active (the person never finishes in
// the messenger): the link polls for ten minutes, then ends with the alert;
// before that the person can give it up, without an alert, and Connect
// starts a new link.
TEST_F(TelegramLinkEndToEndTest, ALinkThatNeverCompletesEndsAtItsTimeOutWithTheAlertOrWhenThePersonGivesItUp) {
    service = makeService();
    runBlocking(service->start());
    AnimationCharacter mabel;
    mabel.id = "char-mabel";
    mabel.title = "Mabel";
    auto model = std::make_shared<TelegramConnectionViewModel>(
        mabel, service, TelegramConnectionAnalytics(nullptr, analytics::AnalyticsInteractionSource::settings));
    auto observing = ck::spawn(main, model->observe(), {.name = "observe"});
    const auto shows = [&](auto state) {
        return onMain([&] { return std::holds_alternative<decltype(state)>(model->state().value); });
    };
    const auto alerting = [&] { return onMain([&] { return model->showConnectError(); }); };
    ASSERT_TRUE(eventually([&] { return onMain([&] { return model->displayState() == TelegramConnectionDisplayState::connect; }); }));

    onMain([&] {
        model->connectIfNeeded();
        return true;
    });
    ASSERT_TRUE(eventually([&] { return shows(State::Pending{}) && opened() == webLink + "\n"; })) << opened();
    // One poll period, its status poll at the backend answered.
    const auto onePeriod = [&] {
        const std::size_t before = statusPolls();
        if (!eventually([&] { return clock->pendingTimers() >= 1; })) return false;
        clock->advance(5s);
        return eventually([&] { return statusPolls() > before; }) && (runBlocking(service->state("settle")), true);
    };
    *seconds += 599;
    ASSERT_TRUE(onePeriod());
    EXPECT_TRUE(shows(State::Pending{}));
    EXPECT_FALSE(alerting());
    *seconds += 1;
    ASSERT_TRUE(onePeriod());
    EXPECT_TRUE(eventually([&] { return shows(State::NotConnected{}) && alerting(); }));
    // Over: polling stops.
    EXPECT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));

    onMain([&] {
        model->setShowConnectError(false);
        model->connectIfNeeded();
        return true;
    });
    ASSERT_TRUE(eventually([&] { return shows(State::Pending{}) && requestsEndingIn("managed-bots/init") == 2; }));
    onMain([&] {
        model->cancelLink();
        return true;
    });
    EXPECT_TRUE(eventually([&] { return shows(State::NotConnected{}); }));
    EXPECT_EQ(runBlocking(service->state("char-mabel")), State::notConnected());
    EXPECT_TRUE(eventually([&] { return clock->pendingTimers() == 0; }));
    EXPECT_FALSE(alerting());
    // Given up, not resumed: the next Connect asks the backend for a new link.
    onMain([&] {
        model->connectIfNeeded();
        return true;
    });
    EXPECT_TRUE(eventually([&] { return shows(State::Pending{}) && requestsEndingIn("managed-bots/init") == 3; }));
    runBlocking(service->stop());
    EXPECT_TRUE(eventually([&] { return observing.isDone(); }));
}

}  // namespace
}  // namespace lumora::core
