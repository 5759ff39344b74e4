// The main window's call factory against the real parts: the call it wires
// connects to the backend and voice-agent peers with the voice-session
// configuration and sends the microphone at 16 kHz mono; the character's
// theme music follows its theme through the real media cache over the
// backend peer's media route.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "API/AuthenticatedWebSocket.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/App/SystemInfo.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Config/AppConfig.h"
#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "HTTP/Networking.h"
#include "MediaCache/MediaCache.h"
#include "Core/Main/MainViewModel.h"
#include "Core/App/Router.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "MainSession/CallFactory.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "MainSession/MainCoordinator.h"
#include "MainSession/CharacterMediaCache.h"
#include "MainSession/VoiceSessionConfiguration.h"
#include "UserDefaults/UserDefaults.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Conversation/ConversationHarness.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
using peers::VoiceAgentPeer;
using namespace std::chrono_literals;

// Owns the two peers, an on-disk cache and in-memory settings; the main loop, audio engine and
// session manager come from the harness. Tests fill the roster, build a call through factory() and
// pump the main loop until the awaited effect shows, because nothing progresses while a test
// merely looks.
class CallFactoryTest : public testing::ConversationHarness {
protected:
    void SetUp() override {
        ConversationHarness::SetUp();
        // The backend's answer sends the call on to the agent peer, so one start passes through
        // both: first the session request, then the socket at the returned address.
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
        mutes = std::make_shared<ConversationMuteController>(*audio);
        mutes->start();
        // The roster is read through the lambda whenever the settings ask for it, so a test may
        // fill it after SetUp. It returns a copy, and it captures the fixture, which must outlive
        // the settings' use of it.
        themes = std::make_shared<ThemeSettings>([this] { return roster; }, defaults);
        cache = ui::makeCharacterMediaCache(caches.path(), {.isAudiovisual = [](std::string_view) { return false; },
                                                            .allowLoopbackHTTP = true});
        token = backend.issueToken();
    }
    void TearDown() override {
        // The call is retired while the engine and session manager still exist, because the
        // factory handed both out without ownership. Tests that never made a call, or have already
        // dropped it, skip this.
        if (call.viewModel) EXPECT_TRUE(finish(call.viewModel->retireCallAndAwait()));
        // Dropping the call before the harness goes down leaves this fixture holding nothing that
        // points at the harness's engine.
        call = {};
        mutes.reset();
        ConversationHarness::TearDown();
    }

    ui::CallFactory factory() {
        AppConfig config;
        config.apiURL = backend.baseURL();
        config.buildVersion = "1.4.2";
        SystemInfo system;
        // The two language settings differ on purpose: the start request is expected to carry
        // "de", not "de-AT", so the test can tell which one was used.
        system.locale.languageCode = "de";
        system.locale.preferredLanguages = {"de-AT"};
        return ui::CallFactory{
            .engine = std::shared_ptr<audioengine::AudioEngine>(audio.get(), [](audioengine::AudioEngine*) {}),
            .muteController = mutes,
            .characterMusicPreference = std::make_shared<CharacterMusicPreference>(defaults),
            .themes = themes,
            .mediaCache = cache,
            .sessionManager = std::shared_ptr<sdk::SessionManager>(sessions.get(), [](sdk::SessionManager*) {}),
            .configuration =
                [config, system](const AnimationCharacter& character, const api::SessionCredentials& credential) {
                    // The settings are captured by value because this runs long after factory()
                    // has returned. The character and the session token come from the arguments,
                    // so each start uses those of its own call.
                    return ui::voiceSessionConfiguration(config, system, std::nullopt, character.id,
                                                         credential.sessionToken);
                },
            .credential = {token, "user-ada", std::nullopt},
            .appLifecycleMonitor = lifecycle,
            .connectionEnvironment = {http::sharedNetworking(), platform::QtWebSocketSession::shared(),
                                      api::TokenDestinationPolicy{{}, true}, [] { return std::string("Europe/Berlin"); }},
        };
    }

    // A character with two music addresses, its own and its theme's, so a test can tell by the
    // address which one is followed. The theme's counts only once it is enabled in the settings
    // for the id "ivy".
    AnimationCharacter ivy() const {
        AnimationCharacter character;
        character.id = "ivy";
        character.assetId = AnimationCharacter::defaultAssetId;
        character.title = "Ivy";
        character.media = CharacterMedia{};
        // Joining by plain concatenation relies on the base URL ending in a slash. The peer then
        // records the path as "media/ivy.png", without a leading slash, and the request counts
        // compare against that form.
        character.media->music = backend.baseURL() + "media/ivy.png";
        CharacterTheme theme;
        theme.outfit.cloth = "ivy_witch";
        theme.music = backend.baseURL() + "media/mabel.jpg";
        character.theme = theme;
        return character;
    }
    std::size_t requestsFor(const std::string& path) const {
        // The list is taken once, so both iterators below belong to the same snapshot even if more
        // requests arrive.
        const auto requests = backend.requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; }));
    }
    std::optional<std::string> storedFileURL(const std::string& url) const {
        const auto file = cache->existingFile(url);
        return file ? std::optional("file://" + file->string()) : std::nullopt;
    }

    peers::BackendPeer backend;
    VoiceAgentPeer agent;
    // Shared by the theme settings, the music preference and, in the derived fixture, the
    // character store. It is new for each test, so no choice carries over.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::vector<AnimationCharacter> roster;
    std::shared_ptr<ThemeSettings> themes;
    // Declared ahead of the cache, so it is destroyed after the fixture has let go of the cache
    // that writes into it.
    lumora::testsupport::TemporaryFolder caches{"lumora-call-factory"};
    std::shared_ptr<mediacache::MediaCache> cache;
    std::string token;
    std::shared_ptr<ConversationMuteController> mutes;
    // Only created here. A test that wants the call to run starts it, just before viewDidAppear.
    std::shared_ptr<AppLifecycleMonitor> lifecycle = AppLifecycleMonitor::make();
    // Kept in the fixture rather than in the test body, so TearDown can still retire the call when
    // a failed ASSERT leaves the test early.
    ui::CallFactory::Call call;
};

TEST_F(CallFactoryTest, TheCallStartsItsVoiceSessionAsConfiguredAndSendsSixteenKilohertzMono) {
    roster = {ivy()};
    call = factory().makeCall(ivy());
    ASSERT_TRUE(call.controller && call.viewModel && call.musicPlayer);
    std::vector<CallState> states;
    // The stream and the output pointer are passed as parameters, not captured: the lambda object
    // dies at the end of this statement, while parameters are kept in the coroutine's frame. The
    // vector must outlive the reader, which is why the test cancels it at the end.
    auto reader = ck::spawn(main, [](ck::AsyncStream<CallState> values, std::vector<CallState>* out) -> ck::Task<void> {
        while (auto value = co_await values.next()) out->push_back(*value);
    }(call.controller->states(), &states));
    lifecycle->start();
    call.viewModel->viewDidAppear();
    // Looks through the whole history rather than at the last state, so a short-lived connected
    // state is not missed.
    ASSERT_TRUE(runUntil([&] { return std::find(states.begin(), states.end(), CallState::connected) != states.end(); }));

    const auto requests = backend.requests();
    const auto start = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "api/voice/session"; });
    ASSERT_NE(start, requests.end());
    EXPECT_EQ(start->method, "POST");
    // This is the token the backend issued in SetUp; "agent-token" from the session answer must
    // not appear here.
    EXPECT_EQ(start->header("Authorization"), "Bearer " + token);
    EXPECT_EQ(start->header("X-App-Language"), "de");
    EXPECT_EQ(start->header("X-App-Version"), "1.4.2");
    EXPECT_EQ(start->header("X-Platform"), "macos");
    // With exceptions off, a malformed body becomes a discarded value that is not an object, so
    // the next check fails and prints the raw text instead of throwing.
    const auto body = nlohmann::json::parse(start->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << start->body;
    // Nothing of the app's own in the body: only what the provider adds.
    EXPECT_EQ(body.value("characterId", std::string()), "ivy") << start->body;
    EXPECT_FALSE(body.contains("Authorization")) << start->body;

    // The microphone reaches the agent through the outgoing ring, as 16 kHz mono.
    call.viewModel->toggleMute();
    // At least one frame must have arrived, otherwise the loop over the frames would pass without
    // checking anything.
    ASSERT_TRUE(runUntil([&] { return !agent.audio().empty(); }));
    call.viewModel->toggleMute();
    for (const auto& frame : agent.audio()) {
        EXPECT_EQ(frame.sampleRate, 16'000u);
        EXPECT_EQ(frame.channels, 1u);
    }
    // The reader writes into a local vector, so it is stopped before that goes out of scope.
    reader.cancel();
}

TEST_F(CallFactoryTest, TheThemeMusicFollowsTheNewestAddressAndACachedFileNeedsNoFetch) {
    roster = {ivy()};
    const std::string own = ivy().media->music.value();
    const std::string themed = ivy().theme->music.value();
    // The character's own music comes slowly; the theme is switched on while it downloads.
    backend.failNext({peers::PeerFailure::Kind::delay, 0, 1500ms, {}}, 1, "media/ivy.png");
    call = factory().makeCall(ivy());
    themes->setThemeEnabled(true, "ivy");
    // The second condition matters: before anything is downloaded both sides of the comparison are
    // empty and would already count as equal.
    ASSERT_TRUE(runUntil([&] { return call.musicPlayer->file() == storedFileURL(themed) && storedFileURL(themed); }));
    // The older download ends last and changes nothing.
    ASSERT_TRUE(runUntil([&] { return cache->isCached(own); }));
    // Gives a late hand-over of the slow file time to show: twenty turns of up to 10 ms, about 200
    // ms in all. Without it the next check could run before a wrong change arrives.
    for (int i = 0; i < 20; ++i) main->runOneWaiting(10ms);
    EXPECT_EQ(call.musicPlayer->file(), storedFileURL(themed));

    // Back to the character's own music, now on disk: handed over without a fetch.
    themes->setThemeEnabled(false, "ivy");
    ASSERT_TRUE(runUntil([&] { return call.musicPlayer->file() == storedFileURL(own); }));
    // One request for each address over both switches: the return to the character's own music was
    // served from disk.
    EXPECT_EQ(requestsFor("media/ivy.png"), 1u);
    EXPECT_EQ(requestsFor("media/mabel.jpg"), 1u);
}

TEST_F(CallFactoryTest, NoMusicAddressGivesNoFileAndAFailedFetchGivesNone) {
    auto plain = ivy();
    plain.media->music.reset();
    plain.theme->music = backend.baseURL() + "media/missing.mp3";
    roster = {plain};
    call = factory().makeCall(plain);
    for (int i = 0; i < 20; ++i) main->runOneWaiting(10ms);
    EXPECT_EQ(call.musicPlayer->file(), std::nullopt);
    // The view never appeared, so no voice session was asked for either, and the request list can
    // be expected to be entirely empty.
    EXPECT_TRUE(backend.requests().empty());
    themes->setThemeEnabled(true, "ivy");
    // The player's file is empty before and after the failure, so only the recorded request proves
    // that a fetch was tried. The turns that follow leave time for its answer to be handled.
    ASSERT_TRUE(runUntil([&] { return requestsFor("media/missing.mp3") == 1; }));
    for (int i = 0; i < 50; ++i) main->runOneWaiting(10ms);
    EXPECT_EQ(call.musicPlayer->file(), std::nullopt);
}

TEST_F(CallFactoryTest, MusicFollowingEndsOnceThePlayerIsGone) {
    roster = {ivy()};
    call = factory().makeCall(ivy());
    // A weak pointer observes the player without keeping it alive, which would defeat the test.
    std::weak_ptr<CharacterMusicPlayer> player = call.musicPlayer;
    // The first load has ended before the player goes.
    ASSERT_TRUE(runUntil([&] { return call.musicPlayer->file().has_value(); }));
    ASSERT_TRUE(finish(call.viewModel->retireCallAndAwait()));
    call = {};
    // Tasks still queued may hold the last references to the player, so they run out before the
    // check that it is gone.
    main->runUntilIdle();
    ASSERT_TRUE(player.expired());
    // Forgets the first load's request, so the final check covers only what happens after the
    // player has gone.
    backend.clearRequests();
    // The theme's file has not been fetched in this test, so anything still following the theme
    // would give itself away with a request. Switching back alone would prove little, as the
    // character's own file is already on disk.
    themes->setThemeEnabled(true, "ivy");
    for (int i = 0; i < 20; ++i) main->runOneWaiting(10ms);
    themes->setThemeEnabled(false, "ivy");
    for (int i = 0; i < 20; ++i) main->runOneWaiting(10ms);
    EXPECT_TRUE(backend.requests().empty());
}

// The session's coordinator composing conversations with the call factory,
// over the backend peer's roster.
class ConversationCompositionTest : public CallFactoryTest {
protected:
    void SetUp() override {
        // The base goes first: the backend's token, the settings and the cache it prepares are
        // used by factory() and the credentials below.
        CallFactoryTest::SetUp();
        auto client = std::make_shared<APIClient>(backend.baseURL());
        const api::SessionCredentials credentials{token, "user-ada", std::nullopt};
        coordinator = ui::MainCoordinator::make({
            .credentials = credentials,
            .characterStore = store,
            .api = client->authorize(credentials, [] {}),
            .signOutHandler = [](ui::MainCoordinator::SignOutReason) {},
            .callFactory = factory(),
            .sessionManager = std::shared_ptr<sdk::SessionManager>(sessions.get(), [](sdk::SessionManager*) {}),
            .buildVersion = "1.4.2",
            .telegramLinksFolder = caches / "TelegramLinks",
        });
    }
    void TearDown() override {
        // The coordinator shuts down first, which retires its current call. The collected models
        // follow, and the base comes last because it takes down the engine and session manager
        // that the calls borrow.
        if (coordinator) EXPECT_TRUE(finish(coordinator->shutdown()));
        coordinator.reset();
        for (auto& model : retired) {
            // A model may already have been retired by a character switch or by the shutdown
            // above; only the others are retired here.
            if (!model->isRetired()) EXPECT_TRUE(finish(model->retireCallAndAwait()));
        }
        retired.clear();
        CallFactoryTest::TearDown();
    }
    // Runs the coordinator's coroutine to its end on the main loop, so tests can use it like a
    // plain call. The result is a local written through a pointer, so the loop is pumped until the
    // task is done before it is returned. Empty means that no character could be composed.
    std::optional<ui::ConversationComposition> compose() {
        std::optional<ui::ConversationComposition> result;
        auto handle = ck::spawn(
            main,
            [](std::shared_ptr<ui::MainCoordinator> coordinator,
               std::optional<ui::ConversationComposition>* out) -> ck::Task<void> {
                *out = co_await coordinator->conversationComposition();
            }(coordinator, &result),
            {.clock = clock});
        EXPECT_TRUE(runUntil([&] { return handle.isDone(); }));
        handle.result();
        return result;
    }
    // The composition exposes the view model through a base type; the tests need the concrete one
    // to ask whether it is retired or running. Any other implementation gives null.
    static std::shared_ptr<CallViewModel> concrete(const ui::ConversationComposition& composition) {
        return std::dynamic_pointer_cast<CallViewModel>(composition.callViewModel);
    }

    // Built on the base fixture's settings, which already exist because base members are
    // initialized first.
    std::shared_ptr<CharacterStore> store = std::make_shared<CharacterStore>(Assets::current(), defaults);
    std::shared_ptr<ui::MainCoordinator> coordinator;
    // Tests add the model of each composition they want ended, preferably before a step that could
    // fail, and TearDown retires those still active.
    std::vector<std::shared_ptr<CallViewModel>> retired;
};

TEST_F(ConversationCompositionTest, OneCompositionPerCharacterAndTheReplacedCallIsRetired) {
    // The roster loads first; the store then selects its first character.
    const auto first = compose();
    EXPECT_EQ(requestsFor("api/characters"), 1u);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->mainViewModel && first->callViewModel && first->call && first->onboarding);
    // The ids here come from the backend peer's roster, not from ivy(), whose id is plain "ivy".
    EXPECT_EQ(first->mainViewModel->character().id, "char-ivy");
    EXPECT_EQ(first->onboarding->characterId(), "char-ivy");
    EXPECT_EQ(first->onboarding->hintStyle(), ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk);
    EXPECT_EQ(first->onboarding->cardAutoHide(), std::chrono::seconds(15));
    EXPECT_EQ(first->screenCapturing, nullptr);
    EXPECT_TRUE(coordinator->isCurrentCharacter(*first));
    // The later comparison is against this count, so it shows that composing again added no
    // request.
    const auto loads = requestsFor("api/characters");

    // The same character again: the same members, no second load.
    EXPECT_EQ(compose(), first);
    EXPECT_EQ(requestsFor("api/characters"), loads);

    // Another character: everything new, and the replaced call ends for good.
    auto firstCall = concrete(*first);
    ASSERT_TRUE(firstCall);
    retired.push_back(firstCall);
    store->setSelectedCharacter(std::string("char-rook"));
    // The first composition stops being current as soon as the selection changes, before a
    // replacement has been composed.
    EXPECT_FALSE(coordinator->isCurrentCharacter(*first));
    const auto second = compose();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mainViewModel->character().id, "char-rook");
    EXPECT_NE(second->callViewModel, first->callViewModel);
    EXPECT_NE(second->call, first->call);
    EXPECT_NE(second->onboarding, first->onboarding);
    // The replaced call may still be ending when compose() returns, so its retirement is waited
    // for. After shutdown, further down, it is checked at once because the shutdown itself was
    // awaited.
    EXPECT_TRUE(runUntil([&] { return firstCall->isRetired(); }));
    EXPECT_FALSE(concrete(*second)->isRetired());

    // Shutdown retires the current call and forgets the composition.
    auto secondCall = concrete(*second);
    ASSERT_TRUE(finish(coordinator->shutdown()));
    EXPECT_TRUE(secondCall->isRetired());
    // Composing after a shutdown works and builds a new call for the character still selected.
    const auto third = compose();
    ASSERT_TRUE(third);
    EXPECT_NE(third->callViewModel, second->callViewModel);
    retired.push_back(concrete(*third));
}

// The session's messenger link reaches the conversation: the main view
// model's messenger action pushes the connection route on the session's
// router, and the onboarding hears the character's link from the service.
TEST_F(ConversationCompositionTest, TheMessengerActionPushesTheConnectionRouteAndOnboardingFollowsTheLink) {
    const auto composition = compose();
    ASSERT_TRUE(composition);
    retired.push_back(concrete(*composition));
    const auto& telegram = composition->mainViewModel->telegramConnectionViewModel();
    ASSERT_TRUE(telegram);
    EXPECT_EQ(telegram->character().id, "char-ivy");
    const auto& router = coordinator->router();
    EXPECT_TRUE(router->path().empty());
    // Not linked as far as the view model knows yet: the tap asks for the connection screen.
    telegram->handleTap();
    // Compares the whole path, so a second push or another route would fail as well.
    EXPECT_EQ(router->path(), (Router<AppRoute>::Path{AppRoute::telegramConnection}));

    // Ivy's bot is active at the backend.
    ASSERT_TRUE(composition->onboarding->dependencies().messengerStates);
    auto states = composition->onboarding->dependencies().messengerStates();
    bool linked = false;
    auto reading = ck::spawn(
        main,
        [](ck::AsyncStream<TelegramConnectionState>* states, bool* linked) -> ck::Task<void> {
            // Earlier states, such as one from before the link is known, are passed over; reading
            // stops at the first connected one. The stream and the flag are locals reached by
            // pointer, so the test waits for this task before leaving.
            while (auto state = co_await states->next()) {
                if (std::holds_alternative<TelegramConnectionState::Connected>(state->value)) {
                    *linked = true;
                    co_return;
                }
            }
        }(&states, &linked),
        {.clock = clock});
    EXPECT_TRUE(runUntil([&] { return reading.isDone(); }));
    // The task also finishes if the stream ends without a link, so being done is not enough and
    // the flag is checked separately.
    EXPECT_TRUE(linked);
}

// A signed-out store keeps its roster but no selection; when the roster
// cannot be fetched, the composition takes onboarding's character if the
// roster holds it, and gives nothing otherwise.
TEST_F(ConversationCompositionTest, AFailedLoadWithoutSelectionFallsBackToOnboardingsCharacter) {
    auto lumi = ivy();
    lumi.id = "lumi";
    // The round without Lumi comes first and composes nothing, so it leaves no call behind for the
    // second round.
    for (const bool withLumi : {false, true}) {
        store->setCharacters(withLumi ? std::vector{ivy(), lumi} : std::vector{ivy()});
        // Follows the roster change, because the reset clears the selection and leaves the
        // characters just set.
        store->reset();
        ASSERT_EQ(store->selectedCharacter(), std::nullopt);
        backend.answerStatus(404, 5, "api/characters");
        const auto composition = compose();
        if (!withLumi) {
            EXPECT_EQ(composition, std::nullopt);
            // Ivy is in the roster but is not taken as a substitute, unlike after a successful
            // load, where the store selects the first character.
            EXPECT_EQ(store->selectedCharacter(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(composition);
        EXPECT_EQ(composition->mainViewModel->character().id, "lumi");
        retired.push_back(concrete(*composition));
    }
}

// A memory reset while the call runs: the backend forgets the character,
// then the call ends and starts afresh with a new voice session.
TEST_F(ConversationCompositionTest, AMemoryResetEndsTheRunningCallAndStartsItAgain) {
    const auto composition = compose();
    ASSERT_TRUE(composition);
    auto model = concrete(*composition);
    retired.push_back(model);
    std::vector<CallState> states;
    auto reader = ck::spawn(main, [](ck::AsyncStream<CallState> values, std::vector<CallState>* out) -> ck::Task<void> {
        while (auto value = co_await values.next()) out->push_back(*value);
    }(composition->call->states(), &states));
    lifecycle->start();
    model->viewDidAppear();
    // Runs that reached the agent (the state may be told more than once per run).
    const auto connections = [&] {
        std::size_t runs = 0;
        for (std::size_t i = 0; i < states.size(); ++i) {
            // Counts only the entries into the connected state. For connected, connected, another
            // state, connected, the first and the last entry count, giving 2; the repeated second
            // does not.
            runs += states[i] == CallState::connected && (i == 0 || states[i - 1] != CallState::connected);
        }
        return runs;
    };
    ASSERT_TRUE(runUntil([&] { return connections() == 1u; }));
    ASSERT_EQ(requestsFor("api/voice/session"), 1u);

    // Awaiting the reset covers the request to the backend; the new connection is waited for
    // separately below.
    ASSERT_TRUE(finish(coordinator->resetMemory("char-ivy")));
    EXPECT_EQ(requestsFor("api/relay/char-ivy"), 1u);
    // Stopped, then started again: a second session with the agent.
    ASSERT_TRUE(runUntil([&] { return connections() == 2u; }));
    // Together with the two connected runs this shows that the restart asked for a session of its
    // own instead of reusing the first.
    EXPECT_EQ(requestsFor("api/voice/session"), 2u);
    EXPECT_TRUE(model->isCallRunning());
    reader.cancel();
}

// The renderer cannot load anything: a switch waiting for its render rolls
// back to the last committed character once the renderer reports the pending
// asset failed; another asset's failure changes nothing.
class RenderRollbackTest : public ConversationCompositionTest {
protected:
    // Set in the constructor because googletest runs it before SetUp, so the environment is in
    // place before the harness's setup begins.
    RenderRollbackTest() { rendererEnvironment = {{"LUMORA_SCENERUNNER_FAULT", "load-fails"}}; }
};

TEST_F(RenderRollbackTest, AFailedRenderOfThePendingCharacterRollsTheSelectionBack) {
    const auto composition = compose();
    ASSERT_TRUE(composition);
    retired.push_back(concrete(*composition));
    ASSERT_EQ(store->selectedCharacter()->id, "char-ivy");
    // Shared with the reader, which may hear the renderer's last events after the test.
    auto failures = std::make_shared<std::vector<std::string>>();
    auto watching = ck::spawn(main, [](ck::AsyncStream<renderingcontracts::RenderingEvent> events,
                                       std::shared_ptr<std::vector<std::string>> out) -> ck::Task<void> {
        while (auto event = co_await events.next()) {
            // Only loading failures are kept. The event's characterId carries the asset's name,
            // which is why the test compares it with "asset-mabel" and not with "char-rook".
            if (const auto* f = std::get_if<renderingcontracts::renderingevent::CharacterLoadingFailed>(&*event)) {
                out->push_back(f->characterId);
            }
        }
    }(renderer->events(), failures));
    const auto& failed = *failures;
    const auto& manager = sessions->renderingEngineManager();

    // The selection moves to the new character at once and stays marked as pending until its
    // render succeeds or fails.
    store->selectPendingCharacter("char-rook");
    ASSERT_EQ(store->selectedCharacter()->id, "char-rook");
    ASSERT_TRUE(store->isRenderingPendingCharacter());
    // An asset that does not belong to the pending character: its failure must leave the switch
    // alone.
    manager->loadCharacter("asset-mabel", nullptr);
    ASSERT_TRUE(runUntil([&] { return std::count(failed.begin(), failed.end(), "asset-mabel") == 1; }));
    // The reader having heard the failure does not mean that other listeners have. Running the
    // loop idle lets them react before the test checks that nothing changed.
    main->runUntilIdle();
    EXPECT_EQ(store->selectedCharacter()->id, "char-rook");
    EXPECT_TRUE(store->isRenderingPendingCharacter());

    manager->loadCharacter("asset-rook", nullptr);
    // Waits for the outcome itself, which names the refused character, so the checks below see the
    // finished rollback.
    ASSERT_TRUE(runUntil([&] { return store->selectionOutcome() == SelectionOutcome::rejected("char-rook"); }));
    EXPECT_EQ(store->selectedCharacter()->id, "char-ivy");
    EXPECT_FALSE(store->isRenderingPendingCharacter());
    watching.cancel();
}

}  // namespace
}  // namespace lumora::core
