/*
 * Drives a WindowCoordinator through CoordinatorHarness and checks its phases, sessions, surface
 * notifications, character window links and launch configuration. The recording surfaces of a test
 * write into one shared journal, so comparing its lines checks the order across surfaces as well
 * as the calls themselves. Taking the journal empties it, and each expectation therefore covers
 * just the steps since the previous take. Asynchronous work moves when a test says so:
 * main->runUntilIdle() runs what is queued and fetched() lets a conversation fetch complete, which
 * leaves room to change the selection or sign out in between.
 */
#include <gtest/gtest.h>

#include "API/SessionCredentials.h"
#include "Core/Account/RootViewModel.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Settings/BackgroundSettings.h"
#include "SDK/SessionManager.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/WindowStateStore.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using lumora::platform::DefaultsDictionary;
using lumora::sdk::BackgroundsConfig;
using lumora::sdk::DefaultLaunchConfig;
using Kind = AppPhase::Kind;
using Session = CoordinatorHarness::Session;
using SignOutReason = WindowCoordinator::SignOutReason;
using Lines = std::vector<std::string>;

TEST(WindowCoordinatorTests, theInterimDeciderFollowsTheUsersOnboardingFlag) {
    struct Case {
        DefaultsDictionary stored;
        Kind expected;
    };
    // The credentials below belong to u1, so the one entry that yields an active session is a true
    // flag under exactly that user's key. Another user's flag, a key without a user and a value
    // that is not a boolean all leave the session pending.
    const Case cases[] = {
        {{}, Kind::sessionPending},
        {{{"onboardingComplete.u1", true}}, Kind::sessionActive},
        {{{"onboardingComplete.u1", false}}, Kind::sessionPending},
        {{{"onboardingComplete.u2", true}}, Kind::sessionPending},
        {{{"onboardingComplete.", true}}, Kind::sessionPending},
        {{{"onboardingComplete.u1", "not a flag"}}, Kind::sessionPending},
    };
    for (const auto& [stored, expected] : cases) {
        const auto decide = WindowCoordinator::flagPhaseDecider(lumora::platform::makeInMemoryUserDefaults(stored));
        // The second argument is null in every case, so the decision has to come from the
        // credentials and the stored defaults alone.
        EXPECT_EQ(decide({"token", "u1", std::nullopt}, nullptr).kind(), expected) << stored.size();
    }
}

TEST(WindowCoordinatorTests, theLaunchConfigurationFollowsTheModeAndTheSolidBackground) {
    struct Case {
        ViewMode mode;
        std::int64_t camera;
        float alpha;
    };
    // Camera and alpha per mode. The two scene modes share one row of values, and transparent and
    // screensaver are the modes with alpha 0.
    const Case cases[] = {
        {ViewMode::scene, 4, 1}, {ViewMode::sceneFullscreen, 4, 1}, {ViewMode::transparent, 0, 0},
        {ViewMode::sPip, 3, 1},  {ViewMode::pip, 2, 1},             {ViewMode::screensaver, 1, 0},
        {ViewMode::holographic, 5, 1},
    };
    for (const auto& [mode, camera, alpha] : cases) {
        for (const bool solid : {false, true}) {
            // The solid flag may change nothing but the background's scene index. For pip, false
            // gives camera 2, alpha 1, index 0, and true gives camera 2, alpha 1, index 1.
            EXPECT_EQ(WindowCoordinator::defaultLaunchConfig(mode, solid),
                      DefaultLaunchConfig(camera, alpha, BackgroundsConfig::sceneIndex(solid ? 1 : 0)))
                << rawValue(mode) << solid;
        }
    }
}

TEST(WindowCoordinatorTests, constructionAttachesInListOrderAndLookupTakesTheFirstAdopter) {
    CoordinatorHarness h;
    auto first = std::make_shared<RecordingSurface>("first", h.journal);
    auto login = std::make_shared<LoginSurface>("login", h.journal);
    auto secondLogin = std::make_shared<LoginSurface>("second login", h.journal);
    // The null entry must be dropped without disturbing the order of the others, so four entries
    // become three surfaces. They are attached by construction already, before any start.
    h.make({first, login, nullptr, secondLogin});

    EXPECT_EQ(h.journal.take(), (Lines{"first attach", "login attach", "second login attach"}));
    EXPECT_EQ(h.coordinator->surfaces().size(), 3u);
    // Both login surfaces adopt this interface; the earlier one in the list wins.
    EXPECT_EQ(h.coordinator->surface<LoginCompletionHandler>().get(), static_cast<LoginCompletionHandler*>(login.get()));
    EXPECT_EQ(h.coordinator->surface<RecordingSurface>(), first);
    EXPECT_EQ(h.coordinator->surface<QuickMenuPresenting>(), nullptr);
    EXPECT_EQ(h.coordinator->requireSurface<LoginSurface>(), login);
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::idle);

    // Surfaces hold the coordinator weakly.
    EXPECT_EQ(first->held(), h.coordinator);
    // This must release the last strong reference. One kept by a surface or a callback would leave
    // held() non-null below.
    h.coordinator.reset();
    EXPECT_EQ(first->held(), nullptr);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this one has
// its own suite name. The failing call runs in a child process, and the text is matched as a
// regular expression against its error output.
TEST(WindowCoordinatorDeathTest, aMissingRequiredSurfaceStopsTheProcessNamingTheType) {
    CoordinatorHarness h;
    h.make({});
    EXPECT_DEATH(h.coordinator->requireSurface<QuickMenuPresenting>(),
                 "no surface of type lumora::windowmanagement::QuickMenuPresenting");
}

// The first evaluation, with the interim decider over the stored session.
TEST(WindowCoordinatorTests, theFirstPhaseFollowsTheStoredSessionAndTheOnboardingFlag) {
    struct Case {
        const char* name;
        Session stored;
        bool launching;
        Kind expected;
        bool windowShown;
        bool conversationScreen;
    };
    // Each row combines what is stored with whether the app is still launching. A pending session
    // shows the window but asks for no conversation; a launching app stays idle even though a
    // complete session is stored.
    const Case cases[] = {
        {"nobody stored", Session::none, false, Kind::loggedOut, false, false},
        {"first run not complete", Session::pending, false, Kind::sessionPending, true, false},
        {"first run complete", Session::active, false, Kind::sessionActive, true, true},
        {"still launching", Session::active, true, Kind::idle, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // The session has to be stored before start(), which is where the first evaluation
        // happens.
        if (c.stored != Session::none) h.storeSession(ada, c.stored == Session::active);
        h.make({std::make_shared<RecordingSurface>("a", h.journal)});
        // In the background the stored session is not read yet.
        if (c.launching) h.coordinator->appCoordinator()->appLifecycleMonitor()->systemStateChanged(lumora::core::AppState::background);
        // Starting is separate from making so that the background state above can be in place
        // before the first evaluation.
        h.start();

        EXPECT_EQ(h.coordinator->phase().kind(), c.expected);
        EXPECT_EQ(h.window->isVisible(), c.windowShown);
        // Staying idle produces no phase line, so a launching app leaves just the attach and the
        // start in the journal.
        const Lines phases = c.expected == Kind::idle ? Lines{} : Lines{"a phase " + kindName(c.expected)};
        EXPECT_EQ(h.journal.take(), (Lines{"a attach", "a start"}) + phases);
        EXPECT_EQ(h.callsNamed("conversation").size(), c.conversationScreen ? 1u : 0u);
        if (c.expected == Kind::loggedOut) {
            EXPECT_NE(h.coordinator->phase().loginViewModel(), nullptr);
            // The window is ordered out exactly once, although it was not shown before.
            EXPECT_EQ(h.window->orderOutCount, 1);
        }
        if (h.coordinator->phase().isSession()) {
            EXPECT_EQ(h.coordinator->phase().main()->userId(), "user-ada");
            EXPECT_EQ(h.coordinator->appCoordinator()->openedCharacter(), (std::pair<std::string, std::string>("user-ada", "ivy")));
            EXPECT_EQ(h.coordinator->activeCharacterTitle(), "Ivy");
        } else {
            EXPECT_EQ(h.coordinator->activeCharacterTitle(), "");
        }
    }
}

// The order in which surfaces hear the coordinator: scripted sequences after
// the usual start (the first conversation built, the journal emptied), with
// a keys surface, the composer (binds while pending) and the menu.
TEST(WindowCoordinatorTests, surfacesHearEveryStepInTheContractsOrder) {
    struct Case {
        const char* name;
        Session session;
        std::function<void(CoordinatorHarness&)> script;
        Lines expected;
    };
    // A phase goes to all three surfaces in list order before anything else is sent.
    const Lines phasesLoggedOut{"keys phase loggedOut", "composer phase loggedOut", "menu phase loggedOut"};
    const Lines phasesActive{"keys phase sessionActive", "composer phase sessionActive", "menu phase sessionActive"};
    const Lines willEnd{"keys sessionWillEnd user-ada loggedOut", "composer sessionWillEnd user-ada loggedOut",
                        "menu sessionWillEnd user-ada loggedOut"};
    // The keys surface writes no bind or unbind lines, so two entries cover everyone here.
    const Lines unbindAll{"composer unbind", "menu unbind"};
    const Case cases[] = {
        {"the same phase again binds the held composition again, without a new fetch", Session::active,
         [](CoordinatorHarness& h) { h.coordinator->setPhase(h.coordinator->phase()); },
         phasesActive + Lines{"composer bind ivy", "menu bind ivy"}},
        {"a sign-out tells every surface first, then the ended session unbinds everyone", Session::active,
         [](CoordinatorHarness& h) {
             // The expected lines put every sessionWillEnd before the first unbind, so a surface
             // still has its conversation when it hears that the session is ending. The logged-out
             // phase comes last.
             h.signOut(SignOutReason::settings);
         },
         willEnd + unbindAll + phasesLoggedOut},
        {"a binding that ends unbinds also the surfaces that were never bound", Session::pending,
         [](CoordinatorHarness& h) {
             // Here just the composer was bound, yet the menu is expected to be unbound too:
             // ending a session unbinds without looking at who was bound.
             h.signOut(SignOutReason::onboardingExit);
         },
         willEnd + unbindAll + phasesLoggedOut},
        {"a sign-out while nobody is signed in tells nobody", Session::none,
         [](CoordinatorHarness& h) {
             h.signOut(SignOutReason::settings);
         },
         {}},
        {"signing out during the fetch binds nothing when the fetch completes", Session::active,
         [](CoordinatorHarness& h) {
             h.coordinator->setPhase(h.coordinator->phase());  // held composition: no fetch
             // Drops the lines of the rebinding above, so that the expected list starts with the
             // next setPhase.
             h.journal.take();
             h.store().setSelectedCharacter("wren");  // the held one is stale now
             // With the selection changed, the held composition of ivy no longer fits. The phase
             // is announced again, but nothing is bound until a fetch for the new character
             // completes.
             h.coordinator->setPhase(h.coordinator->phase());
             h.signOut(SignOutReason::settings);
             // The fetch completes after the session has ended and must add no line at all,
             // neither a bind nor another unbind.
             h.fetched();
         },
         phasesActive + willEnd + unbindAll + phasesLoggedOut},
        {"a fetched composition of a character no longer selected is not bound", Session::none,
         [](CoordinatorHarness& h) {
             h.coordinator->completeLogin(ada);
             h.main->runUntilIdle();
             // Changes the selection between the start of the fetch and its completion, which is
             // why the expected list lacks the composer's bind.
             h.store().setSelectedCharacter("otto");
             h.fetched();
         },
         {"menu unbind", "keys phase sessionPending", "composer phase sessionPending", "menu phase sessionPending"}},
        {"completing a sign-in starts the session; only the composer binds while pending", Session::none,
         [](CoordinatorHarness& h) {
             // Entering the pending phase unbinds the menu first, because it does not bind while
             // pending. The phases follow, and the composer's bind waits for the fetch.
             h.coordinator->completeLogin(ada);
             h.main->runUntilIdle();
             h.fetched();
         },
         {"menu unbind", "keys phase sessionPending", "composer phase sessionPending", "menu phase sessionPending",
          "composer bind ivy"}},
        {"the first-run flow's move to active binds everyone", Session::pending,
         [](CoordinatorHarness& h) {
             // Passing on the same main view model keeps this the same session, so no
             // sessionWillEnd is expected, just the new phase and the bindings.
             h.coordinator->setPhase(AppPhase::sessionActive(h.coordinator->phase().main()));
             h.main->runUntilIdle();
             h.fetched();
         },
         phasesActive + Lines{"composer bind ivy", "menu bind ivy"}},
        {"shutdown unbinds, then stops in list order; idle is not announced", Session::active,
         [](CoordinatorHarness& h) { h.coordinator->shutdown(); },
         unbindAll + Lines{"keys stop", "composer stop", "menu stop"}},
        {"shutdown with nothing bound sends no unbind", Session::none,
         [](CoordinatorHarness& h) { h.coordinator->shutdown(); }, {"keys stop", "composer stop", "menu stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // The true argument makes the composer bind while the session is pending; the menu leaves
        // it out and binds in the active phase.
        h.startWith(c.session, {std::make_shared<RecordingSurface>("keys", h.journal),
                                std::make_shared<BindingSurface>("composer", h.journal, true),
                                std::make_shared<BindingSurface>("menu", h.journal)});
        // Counted after the usual start, so the first conversation's fetch does not blur the
        // comparison below.
        const auto fetchesBefore = h.fetches.size();
        c.script(h);
        EXPECT_EQ(h.journal.take(), c.expected);
        // The check finds its case by the start of the name, so the two texts must be changed
        // together.
        if (std::string(c.name).starts_with("the same phase again")) EXPECT_EQ(h.fetches.size(), fetchesBefore);
    }
}

// What a surface finds when it hears of a phase: the coordinator's own state
// already updated (window ordered in or out, suspension cleared, the
// previous binding ended), the new conversation not bound yet.
class PhaseWatchingSurface final : public BindingSurface {
public:
    // The window is kept by reference and must outlive the surface.
    PhaseWatchingSurface(Journal& journal, const lumora::windowsystem::InMemoryManagedWindow& window)
        : BindingSurface("watch", journal), window_(window) {}
    // Turns what is visible at the moment of the call into one journal line. A line such as "watch
    // phase sessionPending shown" thus says three things: the window is visible, the session is
    // not suspended, and nothing is bound yet.
    void phaseDidChange(const AppPhase& phase) override {
        const auto owner = held();
        note("phase " + kindName(phase.kind()) + (window_.isVisible() ? " shown" : " hidden") +
             (owner->isSessionSuspended() ? " suspended" : "") + (bound ? " bound" : ""));
    }

private:
    const lumora::windowsystem::InMemoryManagedWindow& window_;
};

TEST(WindowCoordinatorTests, aSurfaceHearsOfAPhaseOnlyOnceTheCoordinatorHasAppliedItsOwnPart) {
    CoordinatorHarness h;
    h.startWith(Session::none, {std::make_shared<PhaseWatchingSurface>(h.journal, *h.window)});
    h.coordinator->completeLogin(ada);
    h.main->runUntilIdle();
    h.fetched();
    // No bind follows the completed fetch, because this surface does not bind while the session is
    // pending.
    EXPECT_EQ(h.journal.take(), (Lines{"watch unbind", "watch phase sessionPending shown"}));

    h.coordinator->setPhase(AppPhase::sessionActive(h.coordinator->phase().main()));
    h.fetched();
    h.run(h.coordinator->suspendSession());
    h.coordinator->setPhase(AppPhase::sessionPending(h.coordinator->phase().main()));
    // The first unbind comes from the suspension and the second from the move to pending. The last
    // line lacks "suspended", which proves that the suspension was lifted before the phase was
    // announced.
    EXPECT_EQ(h.journal.take(), (Lines{"watch phase sessionActive shown", "watch bind ivy", "watch unbind",
                                       "watch unbind", "watch phase sessionPending shown"}));

    h.signOut(SignOutReason::onboardingExit);
    EXPECT_EQ(h.journal.take(), (Lines{"watch sessionWillEnd user-ada loggedOut", "watch unbind", "watch phase loggedOut hidden"}));
}

TEST(WindowCoordinatorTests, shutdownLeavesThePhaseIdleAndTheWindowAlone) {
    CoordinatorHarness h;
    h.startWith(Session::active, {std::make_shared<RecordingSurface>("a", h.journal)});
    int notifications = 0;
    h.observe([&] { ++notifications; });
    // Remembered after the start, since what matters is that shutdown adds no further order-out.
    const int orderOuts = h.window->orderOutCount;

    h.coordinator->shutdown();
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::idle);
    // Surfaces are not told of the idle phase, but observers of the coordinator are, and exactly
    // once.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_EQ(h.window->orderOutCount, orderOuts);
    EXPECT_FALSE(h.coordinator->appCoordinator()->sessionManager()->defaultLaunchConfigProvider.has_value());
}

TEST(WindowCoordinatorTests, aSecondEvaluationDuringASessionMakesNoNewSession) {
    CoordinatorHarness h;
    h.startWith(Session::active, {std::make_shared<RecordingSurface>("a", h.journal)});
    const auto main = h.coordinator->phase().main();

    h.coordinator->completeLogin(ada);
    h.main->runUntilIdle();
    // The pointers are compared, so an equal but newly made view model would fail. The empty
    // journal adds that surfaces hear nothing of the repeated sign-in.
    EXPECT_EQ(h.coordinator->phase().main(), main);
    EXPECT_EQ(h.journal.take(), Lines{});
}

TEST(WindowCoordinatorTests, aSecondLoggedOutEvaluationKeepsTheSignInViewModel) {
    CoordinatorHarness h;
    h.startWith(Session::none, {std::make_shared<RecordingSurface>("a", h.journal)});
    const auto login = h.coordinator->phase().loginViewModel();
    ASSERT_NE(login, nullptr);

    h.signOut(SignOutReason::settings);
    // Signing out while already logged out must leave the very same object in place, not replace
    // it with a fresh one.
    EXPECT_EQ(h.coordinator->phase().loginViewModel(), login);
    EXPECT_EQ(h.journal.take(), Lines{});
}

TEST(WindowCoordinatorTests, theSelectedCharacterIsOpenedAndClosedWhileTheSessionLasts) {
    CoordinatorHarness h;
    h.startWith(Session::active, {});
    // Held by reference across the sign-out further down, which relies on the coordinator keeping
    // one app coordinator for its whole life.
    const auto& app = *h.coordinator->appCoordinator();
    using Opened = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(app.openedCharacter(), Opened(std::pair("user-ada", "ivy")));

    h.store().setSelectedCharacter("wren");
    // The coordinator reacts to a changed selection through queued work, so the queue has to run
    // before the result is read.
    h.main->runUntilIdle();
    EXPECT_EQ(app.openedCharacter(), Opened(std::pair("user-ada", "wren")));
    EXPECT_EQ(h.coordinator->activeCharacterTitle(), "Wren");

    h.store().setSelectedCharacter(std::optional<lumora::core::AnimationCharacter>());
    h.main->runUntilIdle();
    EXPECT_EQ(app.openedCharacter(), Opened());
    EXPECT_EQ(h.coordinator->activeCharacterTitle(), "");

    // After the session, a selection opens nothing.
    h.signOut(SignOutReason::settings);
    // The list is filled again so that "ivy" names a listed character; what keeps it from opening
    // is then the ended session, not an unknown name.
    h.store().setCharacters({ivy, wren});
    h.store().setSelectedCharacter("ivy");
    h.main->runUntilIdle();
    EXPECT_EQ(app.openedCharacter(), Opened());
}

TEST(WindowCoordinatorTests, aSecondLinkReleasesTheFirstAndEveryLinkChangeIsObserved) {
    CoordinatorHarness h;
    h.startWith(Session::active, {});
    int notifications = 0;
    h.observe([&] { ++notifications; });
    auto first = std::make_shared<lumora::windowsystem::InMemoryManagedWindow>();
    auto second = std::make_shared<lumora::windowsystem::InMemoryManagedWindow>();

    // Unlinking with nothing linked is allowed and changes nothing, so observers stay silent.
    h.coordinator->unlinkCharacterWindow();
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked());

    h.coordinator->linkCharacterWindow(first, {0, 0, 300, 400});
    // The coordinator's own window becomes the child of the linked character window, not the other
    // way round.
    EXPECT_EQ(first->children(), std::vector<std::shared_ptr<lumora::windowsystem::ManagedWindow>>{h.window});
    h.coordinator->linkCharacterWindow(second, {0, 0, 300, 400});
    EXPECT_TRUE(first->children().empty());
    EXPECT_EQ(second->children().size(), 1u);
    // One notification per link: releasing the first window as part of the second link is not
    // reported separately.
    EXPECT_EQ(notifications, 2);

    h.coordinator->unlinkCharacterWindow();
    EXPECT_TRUE(second->children().empty());
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked());
    EXPECT_EQ(notifications, 3);
}

TEST(WindowCoordinatorTests, theRealSessionManagerTakesItsLaunchConfigurationFromTheCoordinator) {
    struct Case {
        std::optional<ViewMode> stored;
        bool solid;
        DefaultLaunchConfig expected;
    };
    // With no stored mode the expected camera 0 and alpha 0 are the values of the transparent
    // mode. The other rows show a stored mode being followed.
    const Case cases[] = {
        {std::nullopt, true, DefaultLaunchConfig(0, 0.0f, BackgroundsConfig::sceneIndex(1))},
        {ViewMode::pip, true, DefaultLaunchConfig(2, 1.0f, BackgroundsConfig::sceneIndex(1))},
        {ViewMode::holographic, false, DefaultLaunchConfig(5, 1.0f, BackgroundsConfig::sceneIndex(0))},
        {ViewMode::screensaver, false, DefaultLaunchConfig(1, 0.0f, BackgroundsConfig::sceneIndex(0))},
    };
    for (const auto& c : cases) {
        CoordinatorHarness h;
        if (c.stored) WindowStateStore(h.defaults).save(WindowState{*c.stored, {}, std::nullopt});
        h.make({});
        h.coordinator->backgroundSettings()->setUseSolidBackground(c.solid);
        const auto& manager = h.coordinator->appCoordinator()->sessionManager();
        // The provider is installed by start(), not by construction, so a session made earlier
        // would not get the coordinator's configuration.
        EXPECT_FALSE(manager->defaultLaunchConfigProvider.has_value());

        h.start();
        auto session = manager->localSession("s1", lumora::sdk::Character::standard);
        // The cast yields null when the session carries another kind of configuration, hence the
        // assertion before it is dereferenced.
        auto config = std::dynamic_pointer_cast<const DefaultLaunchConfig>(session->launchConfig());
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(*config, c.expected);

        // A provider that outlives its coordinator gives nothing.
        const auto provider = *manager->defaultLaunchConfigProvider;
        // The provider was copied out just before, because shutdown empties the manager's own
        // slot.
        h.coordinator->shutdown();
        EXPECT_FALSE(manager->defaultLaunchConfigProvider.has_value());
        // Keeps the app coordinator alive past the reset, so that the provider's empty answer is
        // due to the window coordinator's end alone.
        auto keep = h.coordinator->appCoordinator();
        h.coordinator.reset();
        // Runs whatever is still queued, so that no pending work can hold the coordinator when the
        // provider is asked.
        h.main->runUntilIdle();
        EXPECT_EQ(provider(), std::nullopt);
    }
}

TEST(WindowCoordinatorTests, forwardersReachTheRenderingEngineAndTheInjectedQuit) {
    CoordinatorHarness h;
    h.make({});
    h.coordinator->interruptInference();
    h.coordinator->completeSpeech("speech-1");
    // One command for each of the two forwarded calls.
    EXPECT_EQ(h.commands.size(), 2u);
    EXPECT_EQ(h.quits, 0);
    h.coordinator->quitApplication();
    EXPECT_EQ(h.quits, 1);
    // The same service object is expected, not a second one made by the window coordinator.
    EXPECT_EQ(h.coordinator->cameraService(), h.coordinator->appCoordinator()->cameraService());
    EXPECT_NE(h.coordinator->cameraCaptureViewModel(), nullptr);
    EXPECT_NE(h.coordinator->cameraDevicesViewModel(), nullptr);
    EXPECT_NE(h.coordinator->themeSettings(), nullptr);
    EXPECT_NE(h.coordinator->characterMusicSettings(), nullptr);
}

}  // namespace

namespace {

using namespace lumora::windowmanagement::testing;
using Session = CoordinatorHarness::Session;

TEST(WindowCoordinatorTests, anAccountDeletionOutsideTheActivePhaseDoesNothingAndDoesNotFail) {
    // Both phases without an active session are covered: nobody signed in, and a sign-in whose
    // first run is incomplete.
    for (const Session session : {Session::none, Session::pending}) {
        CoordinatorHarness h;
        h.startWith(session, {std::make_shared<RecordingSurface>("a", h.journal)});
        const auto kind = h.coordinator->phase().kind();
        EXPECT_NO_THROW(h.run(h.coordinator->deleteAccount()));
        EXPECT_EQ(h.journal.take(), std::vector<std::string>{});
        EXPECT_EQ(h.coordinator->phase().kind(), kind);
        // Having no recorded reason shows that the call did not even begin a sign-out, which an
        // unchanged phase alone would not prove.
        EXPECT_EQ(h.coordinator->appCoordinator()->lastSignOutReason(), std::nullopt);
    }
}

}  // namespace
