// The app coordinator's sessions against the backend peer: one main
// coordinator per session, what a sign-out does and in which order, stale
// sign-out requests, and the wait for the remote feature flags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/testing/Recorders.h"
#include "AudioEngine/AudioEngine.h"
#include "CharacterDiary/DiaryClient.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Agent/AgentService.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Media/ScreenRecordingService.h"
#include "Core/Messenger/TelegramLinkOnDiskCache.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/Messages/MessageDraftStore.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTPSession/HTTPSession.h"
#include "MediaCache/MediaCache.h"
#include "SDK/tests/ScriptedRenderingEngine.h"
#include "SecureStore/SecureStore.h"
#include "MainSession/AgentCoordinator.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "Lumora/SessionDiary.h"
#include "MainSession/AppCoordinator.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using analytics::testing::RecordingProvider;
using namespace std::chrono_literals;

struct AppCoordinatorSessions : ::testing::Test {
    peers::BackendPeer peer;
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<RecordingProvider> analytics = std::make_shared<RecordingProvider>();
    testsupport::TemporaryFolder folder{"lumora-app-coordinator"};
    std::shared_ptr<core::MessageDraftStore> drafts;
    std::shared_ptr<ck::Continuation<void>> refresh;
    int refreshes = 0;
    int overrideResets = 0;
    // The character agent's sockets; none: every agent connection ends at its first attempt.
    core::AgentSubscription::MakeSocket agentSocket;
    // A developer build: the agent may go over plain ws, as the loopback peer serves it.
    bool developerBuild = false;
    // The character-media cache; none: nothing is prefetched.
    std::shared_ptr<mediacache::MediaCache> characterMedia;
    std::shared_ptr<AppCoordinator> app;
    std::vector<std::string> journal;
    // The process's audio engine; none: sessions get no call factory.
    std::shared_ptr<audioengine::AudioEngine> audioEngine;

    void SetUp() override {
        ck::setMainExecutor(main);
        drafts = std::make_shared<core::MessageDraftStore>(folder / "MessageDrafts", core::MessageDraftStore::FileProtection::complete,
                                                           main);
        AppCoordinator::Options options;
        options.services = {defaults, nullptr, std::make_shared<ck::TestClock>(), [] {}};
        options.cameraEngine = std::make_shared<windowmanagement::testing::IdleCameraEngine>();
        auto http = platform::HTTPSession::make();
        httpSession = http;
        options.apiClient = std::make_shared<core::APIClient>(peer.baseURL(), std::move(http));
        options.messageDrafts = drafts;
        options.refreshRemoteConfig = [this]() -> ck::Task<void> {
            ++refreshes;
            co_await ck::withContinuation<void>([this](ck::Continuation<void> continuation) {
                refresh = std::make_shared<ck::Continuation<void>>(std::move(continuation));
            });
        };
        options.resetRemoteConfigOverrides = [this] {
            ++overrideResets;
            journal.push_back("overrides reset");
        };
        options.telegramLinksFolder = folder / "TelegramLinks";
        options.agentSocket = agentSocket;
        options.characterMedia = characterMedia;
        options.audioEngine = audioEngine;
        core::AppConfig config;
        config.apiURL = peer.baseURL();
        config.isDevBuild = developerBuild;
        app = AppCoordinator::make(config, {"asset-ivy"}, std::make_shared<sdk::testing::ScriptedRenderingEngine>(),
                                   analytics, std::move(options));
        main->runUntilIdle();
    }
    void TearDown() override {
        if (refresh) refresh->resume();
        main->runUntilIdle();
        app.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }

    api::SessionCredentials signIn(const std::string& user) { return {peer.issueToken(), user, std::nullopt}; }
    std::shared_ptr<MainCoordinator> session(const api::SessionCredentials& credentials) {
        return app->makeMainCoordinator(credentials, [this, user = credentials.userId] {
            journal.push_back("signed out");
            // The messenger link was reset before the window layer hears of the sign-out.
            cacheAtSignOut = std::filesystem::exists(telegramCacheFile(user));
        }, {});
    }
    // The user's linked-bot cache file (named by the user id's hash).
    std::filesystem::path telegramCacheFile(const std::string& user) {
        return core::TelegramLinkOnDiskCache::make(user, folder / "TelegramLinks", main)->file();
    }
    template <class T>
    T await(ck::Task<T> task) {
        auto handle = ck::spawn(main, std::move(task));
        EXPECT_TRUE(until([&] { return handle.isDone(); }));
        return handle.result();
    }
    std::optional<bool> cacheAtSignOut;
    std::weak_ptr<platform::HTTPSession> httpSession;
    static bool isLinked(const core::TelegramConnectionState& state) {
        return std::holds_alternative<core::TelegramConnectionState::Connected>(state.value);
    }
    bool until(const std::function<bool()>& condition) {
        return ::lumora::concurrencykit::testing::eventually([&] {
            main->runUntilIdle();
            return condition();
        });
    }
    std::size_t signOutRequests() const {
        const auto requests = peer.requests();
        return static_cast<std::size_t>(std::count_if(
            requests.begin(), requests.end(), [](const auto& r) { return r.path == "api/auth/sign-out"; }));
    }
    std::vector<std::string> analyticsOperations() const {
        std::vector<std::string> operations;
        for (const auto& call : analytics->calls()) operations.push_back(call.operation + (call.name.empty() ? "" : " " + call.name));
        return operations;
    }
    ck::TaskHandle<void> waitForFlags() { return ck::spawn(main, app->waitForFeatureFlags()); }
    std::size_t requestsFor(const std::string& method, const std::string& path) const {
        const auto requests = peer.requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
            return r.method == method && r.path == path;
        }));
    }
    std::size_t memoryResetsTracked() const {
        const auto calls = processAnalytics->calls();
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
            return call.operation == "track" && call.name == "memory_reset";
        }));
    }
    // Runs `task` to its end on the main executor; whether it failed.
    bool fails(ck::Task<void> task) {
        auto handle = ck::spawn(main, std::move(task));
        EXPECT_TRUE(until([&] { return handle.isDone(); }));
        try {
            handle.result();
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }
    void selectIvy() {
        app->characterStore()->setCharacters({windowmanagement::testing::character("char-ivy", "asset-ivy", "Ivy")});
        app->characterStore()->setSelectedCharacter(std::string("char-ivy"));
    }
    // Whether a new reader of the character's diary gets a stored snapshot at once.
    bool diaryHoldsSnapshot(const characterdiary::DiaryClient& client, const std::string& characterId) {
        std::optional<characterdiary::DiaryClient::Snapshots> stream;
        auto subscribing = ck::spawn(main, [](characterdiary::DiaryClient::Task<characterdiary::DiaryClient::Snapshots> task,
                                              std::optional<characterdiary::DiaryClient::Snapshots>* out) -> ck::Task<void> {
            out->emplace(co_await std::move(task));
        }(client.updates(characterId), &stream));
        EXPECT_TRUE(until([&] { return subscribing.isDone(); }));
        if (!stream) return false;
        auto& updates = *stream;
        bool got = false;
        auto reading = ck::spawn(main, [](characterdiary::DiaryClient::Snapshots* updates, bool* got) -> ck::Task<void> {
            *got = (co_await updates->next()).has_value();
        }(&updates, &got));
        // The store yields what it holds before `updates` returns: nothing more to wait for.
        main->runUntilIdle();
        const bool held = reading.isDone() && got;
        reading.cancel();
        main->runUntilIdle();
        return held;
    }

    // Memory resets go to the process-wide provider, as the settings' events do.
    std::shared_ptr<RecordingProvider> processAnalytics = std::make_shared<RecordingProvider>();
    std::shared_ptr<analytics::AnalyticsProvider> previousProvider = analytics::AnalyticsConfiguration::provider();
    struct ProcessProvider {
        ProcessProvider(std::shared_ptr<RecordingProvider> recorder, std::shared_ptr<analytics::AnalyticsProvider> previous)
            : previous(std::move(previous)) {
            analytics::AnalyticsConfiguration::setProvider(std::move(recorder));
        }
        ~ProcessProvider() { analytics::AnalyticsConfiguration::setProvider(previous); }
        std::shared_ptr<analytics::AnalyticsProvider> previous;
    } processProvider{processAnalytics, previousProvider};
};

TEST_F(AppCoordinatorSessions, ASecondRequestGivesTheSameCoordinatorEvenForAnotherUser) {
    fernhollowlogger::testing::ScopedCapturingLog log(fernhollowlogger::LogLevel::warning);
    const auto ada = signIn("user-ada");
    auto first = session(ada);
    auto again = session(ada);
    auto other = session(signIn("user-bob"));
    main->runUntilIdle();
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, other);
    EXPECT_EQ(refreshes, 1);
    const auto operations = analyticsOperations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "identify user-ada"), 1);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "identify user-bob"), 0);
    EXPECT_EQ(log->count(fernhollowlogger::LogLevel::warning, "AppCoordinator"), 1U);
    for (const auto& line : log->lines()) EXPECT_EQ(line.find(ada.sessionToken), std::string::npos) << line;
    EXPECT_TRUE(app->agentCoordinator()->hasSessionAPI());
}

TEST_F(AppCoordinatorSessions, SignOutUndoesTheSessionInOrderAndOnlyOnce) {
    const auto ada = signIn("user-ada");
    auto coordinator = session(ada);
    drafts->setDraft("hello", "char-ivy");
    auto saved = ck::spawn(main, drafts->save());
    ASSERT_TRUE(until([&] { return saved.isDone() && std::filesystem::exists(drafts->file()); }));
    app->characterStore()->setCharacters({windowmanagement::testing::character("char-ivy", "asset-ivy", "Ivy")});
    app->characterStore()->setSelectedCharacter(std::string("char-ivy"));
    app->openCharacter("user-ada", "char-ivy");
    ASSERT_TRUE(app->agentCoordinator()->agentService()->character().key());
    // The session's messenger link refreshed from the backend and kept the user's bots.
    ASSERT_TRUE(until([&] { return std::filesystem::exists(telegramCacheFile("user-ada")); }));
    const auto before = analytics->calls().size();

    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    // At once: analytics told, flushed and reset, overrides, roster selection and agent gone, no session.
    EXPECT_EQ(journal, std::vector<std::string>{"overrides reset"});
    EXPECT_EQ(app->currentMainCoordinator(), nullptr);
    EXPECT_FALSE(app->agentCoordinator()->agentService()->character().key());
    EXPECT_FALSE(app->agentCoordinator()->hasSessionAPI());
    EXPECT_EQ(app->characterStore()->selectedCharacter(), std::nullopt);
    EXPECT_EQ(app->lastSignOutReason(), MainCoordinator::SignOutReason::settings);
    const auto calls = analytics->calls();
    std::vector<std::string> after;
    for (std::size_t i = before; i < calls.size(); ++i) after.push_back(calls[i].operation + " " + calls[i].name);
    EXPECT_EQ(after, (std::vector<std::string>{"track sign_out", "flush ", "reset "}));

    // Then the old coordinator shuts down before the window layer hears of it; the backend and the drafts follow.
    ASSERT_TRUE(until([&] { return journal.size() == 2 && signOutRequests() == 1; }));
    EXPECT_EQ(journal.back(), "signed out");
    EXPECT_EQ(cacheAtSignOut, false);
    EXPECT_EQ(app->screenCapturing()->status(), core::ScreenCaptureStatus::off);
    const auto requests = peer.requests();
    const auto request = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "api/auth/sign-out"; });
    EXPECT_EQ(request->header("Authorization"), "Bearer " + ada.sessionToken);
    ASSERT_TRUE(until([&] { return !std::filesystem::exists(drafts->file()); }));

    // The ended session's handler is stale now: a second sign-out does nothing.
    coordinator->signOut(MainCoordinator::SignOutReason::sessionExpired);
    main->runUntilIdle();
    EXPECT_EQ(app->lastSignOutReason(), MainCoordinator::SignOutReason::settings);
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(overrideResets, 1);

    // The next session is a new coordinator.
    auto next = session(signIn("user-ada"));
    EXPECT_NE(next, coordinator);
    EXPECT_TRUE(app->agentCoordinator()->hasSessionAPI());
}

TEST_F(AppCoordinatorSessions, AShutdownStopsTheMessengerLinkKeepingItsCacheAndTheNextCompositionStartsIt) {
    auto coordinator = session(signIn("user-ada"));
    const auto& link = coordinator->telegramLinkService();
    ASSERT_NE(link, nullptr);
    const auto cache = telegramCacheFile("user-ada");
    ASSERT_TRUE(until([&] { return std::filesystem::exists(cache); }));
    EXPECT_TRUE(isLinked(await(link->state("char-ivy"))));

    // A character reload, a lock or a quit: stopped, its state gone, its cache kept.
    await(coordinator->shutdown());
    EXPECT_FALSE(isLinked(await(link->state("char-ivy"))));
    EXPECT_TRUE(std::filesystem::exists(cache));

    // The next composition starts it again: the bots come back from the cache
    // while the backend's list fails.
    peer.answerStatus(500, 100, "api/agentic-chats/telegram/managed-bots/status");
    app->characterStore()->setCharacters({windowmanagement::testing::character("char-ivy", "asset-ivy", "Ivy")});
    app->characterStore()->setSelectedCharacter(std::string("char-ivy"));
    await(coordinator->conversationComposition());
    ASSERT_TRUE(until([&] { return isLinked(await(link->state("char-ivy"))); }));
    EXPECT_TRUE(std::filesystem::exists(cache));
    peer.clearFailures();
}

TEST_F(AppCoordinatorSessions, ABackendSignOutStillUnderWayAtTeardownIsCancelledAndReleasesTheHTTPSession) {
    auto coordinator = session(signIn("user-ada"));
    peer.failNext({.kind = peers::PeerFailure::Kind::delay, .delay = 60s}, 1, "api/auth/sign-out");
    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    ASSERT_TRUE(until([&] { return signOutRequests() == 1 && journal.back() == "signed out"; }));
    coordinator.reset();
    // Quitting: the coordinator goes while the backend has not answered. The
    // request is cancelled, so nothing holds the HTTP session (and its thread)
    // any more; the answer would take a minute.
    app.reset();
    EXPECT_TRUE(until([&] { return httpSession.expired(); }));
}

TEST_F(AppCoordinatorSessions, TheGlowMeterIsTheSessionsVoiceActivityAndStartsSilent) {
    auto coordinator = session(signIn("user-ada"));
    EXPECT_EQ(coordinator->voiceActivity(), 0.0F);
    EXPECT_EQ(app->glowMeter()->level(), 0.0F);
    // A loud 300 Hz tone through the meter's analysis shows in the session's voice activity.
    std::vector<float> tone(1600);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.8F * std::sin(2.0F * 3.14159265F * 300.0F * float(i) / 16000.0F);
    for (int block = 0; block < 10; ++block) app->glowMeter()->update(tone.data(), tone.size(), 16000);
    EXPECT_GT(coordinator->voiceActivity(), 0.0F);
    EXPECT_EQ(coordinator->voiceActivity(), app->glowMeter()->level());
}

TEST_F(AppCoordinatorSessions, TheFeatureFlagWaitFollowsTheSessionsRefresh) {
    auto before = waitForFlags();
    main->runUntilIdle();
    EXPECT_TRUE(before.isDone());  // no session: at once

    auto coordinator = session(signIn("user-ada"));
    main->runUntilIdle();
    ASSERT_TRUE(refresh);
    auto during = waitForFlags();
    main->runUntilIdle();
    EXPECT_FALSE(during.isDone());  // as long as the refresh takes
    refresh->resume();
    refresh.reset();
    main->runUntilIdle();
    EXPECT_TRUE(during.isDone());
    EXPECT_NO_THROW(during.result());

    // A refresh still running at sign-out is cancelled; afterwards the wait returns at once.
    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    main->runUntilIdle();
    auto after = waitForFlags();
    main->runUntilIdle();
    EXPECT_TRUE(after.isDone());
    // The backend's sign-out runs on after the session: let it be answered, or
    // its request would still hold the HTTP session when the process exits.
    ASSERT_TRUE(until([&] { return signOutRequests() == 1; }));
    const auto settled = std::chrono::steady_clock::now() + 200ms;
    until([&] { return std::chrono::steady_clock::now() > settled; });
}

TEST_F(AppCoordinatorSessions, TheUserStoreStartsWithTheCredentialsEmailAndWithoutOneWithNoUser) {
    auto withEmail = signIn("user-ada");
    withEmail.email = "ada@example.org";
    auto coordinator = session(withEmail);
    ASSERT_NE(coordinator->currentUserStore(), nullptr);
    EXPECT_EQ(coordinator->currentUserStore()->user(), (core::CurrentUser{"user-ada", "ada@example.org", std::nullopt}));
    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    ASSERT_TRUE(until([&] { return journal.size() == 2; }));

    auto without = session(signIn("user-bob"));
    EXPECT_EQ(without->currentUserStore()->user(), std::nullopt);
}

TEST_F(AppCoordinatorSessions, AMemoryResetAsksTheBackendAndReportsItAndAFailureReportsNothing) {
    auto coordinator = session(signIn("user-ada"));
    // No call: the backend forgets the character and the reset is reported all the same.
    EXPECT_FALSE(fails(coordinator->resetMemory("char-ivy")));
    EXPECT_EQ(requestsFor("DELETE", "api/relay/char-ivy"), 1u);
    EXPECT_EQ(memoryResetsTracked(), 1u);

    peer.answerStatus(500, 1, "api/relay/char-ivy");
    EXPECT_TRUE(fails(coordinator->resetMemory("char-ivy")));
    EXPECT_EQ(requestsFor("DELETE", "api/relay/char-ivy"), 2u);
    EXPECT_EQ(memoryResetsTracked(), 1u);
}

TEST_F(AppCoordinatorSessions, TheCharacterControllerResetsTheSelectedCharacterThroughTheSessionWhileItLasts) {
    auto coordinator = session(signIn("user-ada"));
    EXPECT_EQ(coordinator->makeCharacterController(), std::nullopt);

    selectIvy();
    auto controller = coordinator->makeCharacterController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->character().id, "char-ivy");
    EXPECT_FALSE(fails(controller->resetMemory()));
    EXPECT_EQ(requestsFor("DELETE", "api/relay/char-ivy"), 1u);
    EXPECT_EQ(memoryResetsTracked(), 1u);

    // The session is gone: the controller's reset does nothing, and does not fail.
    await(coordinator->shutdown());
    std::weak_ptr<MainCoordinator> gone = coordinator;
    coordinator.reset();
    app->characterStore()->reset();
    app.reset();
    main->runUntilIdle();
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(fails(controller->resetMemory()));
    EXPECT_EQ(requestsFor("DELETE", "api/relay/char-ivy"), 1u);
    EXPECT_EQ(memoryResetsTracked(), 1u);
}

TEST_F(AppCoordinatorSessions, TheDiaryReadsTheSessionsBackendAndAShutdownClearsItsCache) {
    auto coordinator = session(signIn("user-ada"));
    const auto& client = app::SessionDiary::of(*coordinator)->client();
    EXPECT_EQ(&app::SessionDiary::of(*coordinator)->client(), &client);
    ASSERT_NE(app::SessionDiary::of(*coordinator)->statusModel(), nullptr);
    EXPECT_EQ(app::SessionDiary::of(*coordinator)->statusModel(), app::SessionDiary::of(*coordinator)->statusModel());

    const auto snapshot = await(client.load("char-ivy"));
    EXPECT_FALSE(snapshot.entries.empty());
    EXPECT_EQ(requestsFor("GET", "api/relay/char-ivy/diary/v2"), 1u);
    EXPECT_TRUE(diaryHoldsSnapshot(client, "char-ivy"));

    // The diary's memory reset is the session's: the backend, then the report.
    await(client.resetMemory("char-ivy"));
    EXPECT_EQ(requestsFor("DELETE", "api/relay/char-ivy"), 1u);
    EXPECT_EQ(memoryResetsTracked(), 1u);
    await(client.load("char-ivy"));

    await(coordinator->shutdown());
    EXPECT_FALSE(diaryHoldsSnapshot(client, "char-ivy"));
}

TEST_F(AppCoordinatorSessions, AShutdownOfAnUnopenedDiaryStillEndsWithAnEmptyDiary) {
    auto coordinator = session(signIn("user-ada"));
    await(coordinator->shutdown());
    // The session's diary is made at its first use, here after the shutdown: it holds nothing.
    EXPECT_FALSE(diaryHoldsSnapshot(app::SessionDiary::of(*coordinator)->client(), "char-ivy"));
    EXPECT_EQ(requestsFor("GET", "api/relay/char-ivy/diary/v2"), 0u);
}

// The character agent on the backend's own port, as the agent service's
// address is the backend's: the backend peer plays the agent channel.
struct AppCoordinatorAgentChannel : AppCoordinatorSessions {
    AppCoordinatorAgentChannel() {
        agentSocket = [](const std::string& url) { return lumora::testing::plainWebSocketTo(url); };
        developerBuild = true;
        peer.serveAgents(agentPeer.script());
    }
    ~AppCoordinatorAgentChannel() override { peer.serveAgents(nullptr); }
    peers::AgentChannelPeer agentPeer{{.slug = "character-controller", .instance = "user-ada:char-ivy"}};
};

TEST_F(AppCoordinatorAgentChannel, OpeningTheCharacterConnectsItsAgentOnTheBackendAndSignOutClosesIt) {
    auto coordinator = session(signIn("user-ada"));
    selectIvy();
    app->openCharacter("user-ada", "char-ivy");
    // A token minted through the session, then the agent's greeting on the backend's port.
    ASSERT_TRUE(until([&] { return peer.openAgentConnections() == 1 && agentPeer.keys().size() == 1; }));
    EXPECT_EQ(requestsFor("POST", "api/agentic-ws/token"), 1u);
    const auto requests = peer.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
        return r.path == "agents/character-controller/user-ada:char-ivy";
    }));

    coordinator->signOut(MainCoordinator::SignOutReason::settings);
    ASSERT_TRUE(until([&] { return peer.openAgentConnections() == 0 && journal.size() == 2; }));
    // Let the backend's sign-out be answered before the process goes on.
    ASSERT_TRUE(until([&] { return signOutRequests() == 1; }));
}

// The opened character's music is fetched ahead through the media cache
// over the peer's media route.
struct AppCoordinatorPrefetch : AppCoordinatorSessions {
    AppCoordinatorPrefetch() {
        characterMedia = mediacache::MediaCache::make({.directory = folder / "MediaCache",
                                                       .isAudiovisual = [](std::string_view) { return true; },
                                                       .allowLoopbackHTTP = true});
    }
};

TEST_F(AppCoordinatorPrefetch, AMusicDownloadStillUnderWayAtTeardownIsCancelledAndLetsGoOfTheCache) {
    auto coordinator = session(signIn("user-ada"));
    auto ivy = windowmanagement::testing::character("char-ivy", "asset-ivy", "Ivy");
    ivy.media = core::CharacterMedia{};
    ivy.media->music = peer.baseURL() + "media/tone.mp3";
    app->characterStore()->setCharacters({ivy});
    peer.failNext({peers::PeerFailure::Kind::delay, 200, 60s, {}}, 1, "media/tone.mp3");
    app->openCharacter("user-ada", "char-ivy");
    ASSERT_TRUE(until([&] { return requestsFor("GET", "media/tone.mp3") == 1; }));

    coordinator.reset();
    app.reset();
    main->runUntilIdle();
    // Only the test holds the cache once the download has ended; nothing was stored.
    EXPECT_TRUE(until([&] { return characterMedia.use_count() == 1; }));
    EXPECT_FALSE(characterMedia->isCached(*ivy.media->music));
}

// The app coordinator over the process's audio engine.
struct AppCoordinatorAudio : AppCoordinatorSessions {
    AppCoordinatorAudio() { audioEngine = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{}); }
};

// Nobody has to ask for the engine: the onboarding's talk test, before any
// session, meters the microphone and plays through it.
TEST_F(AppCoordinatorAudio, TheAudioEngineIsOpenedAtLaunchAndLetGoWithTheCoordinator) {
    EXPECT_TRUE(until([&] { return audioEngine->state().phase.kind != audioenginecore::EnginePhase::Kind::stopped; }))
        << "the engine stays closed";
    app.reset();
    main->runUntilIdle();
    EXPECT_EQ(audioEngine.use_count(), 1) << "the restart plugin or the coordinator still holds the engine";
}

}  // namespace
}  // namespace lumora::ui
