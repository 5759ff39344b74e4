/*
 * Runs the application delegate through launch, quit and reopening, with a real renderer process
 * on a shared X server and in-memory stores behind the composition root. The fixture's launch
 * callbacks write to a journal, which lets tests check the order of the steps and that termination
 * happens once. Further tests cover the windows, menu commands, update messages and image lookup
 * around the delegate. Most waits pump events until a condition holds, because windows, processes
 * and posted work finish later than the calls that start them.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Lumora/AppCommands.h"
#include "LSResourcesMac/LSResourcesMac.h"
#include "Lumora/CompositionRoot.h"
#include "Lumora/MainMenuLocalizer.h"
#include "Lumora/NativeHostApplicationDelegate.h"
#include "Lumora/NativeHostRenderer.h"
#include "Lumora/UpdateWindows.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "Settings/widgets/CompanionPane.h"
#include "Settings/widgets/PreferencesPane.h"
#include "Settings/widgets/SettingsWindow.h"
#include "URLHandler/OpenedURLs.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterFrameView.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "SecureStore/SecureStore.h"
#include "UserActivity/UserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterInputSurface.h"
#include "WindowManagement/PowerEventSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using Kind = renderinghost::RenderProcessPhase::Kind;

// Pumps events for up to 30 s and returns false when the condition never came true, so callers
// must check the result.
bool runUntil(const std::function<bool()>& done) { return peers::runEventsUntil(done, 30s); }
// Signal 0 delivers nothing and just probes the pid. ESRCH means no such process; a permission
// error still counts as existing, and so does a child that has exited but has not been reaped.
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
// Something is drawn: more than one colour.
bool showsSomething(const QImage& image) {
    // A null image has no pixel to read at the origin, so it counts as nothing drawn and a polling
    // caller tries again.
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    // Samples every second pixel in both directions, a quarter of the image, which keeps repeated
    // polling cheap; a difference lying just on odd rows or columns goes unnoticed.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// The delegate over the real renderer host (the stand-in renderer on the
// shared X server) and the real composition root over in-memory stores.
class DelegateTest : public ::testing::Test {
protected:
    // The host is made first because the delegate takes it, and the callbacks compare what they
    // are handed with what the host owns. They capture the fixture, so the delegate must not
    // outlive it.
    void SetUp() override {
        NativeHostRenderer::Options options;
        options.rendererExecutable = SCENERUNNER_PATH;
        options.defaults = defaults;
        options.display =
            std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(peers::XvfbServer::shared().display()));
        options.activityProbe = std::make_shared<platform::InMemoryUserActivityProbe>();
        options.main = ck::mainExecutor();
        options.clock = ck::Clock::system();
        host = NativeHostRenderer::make(std::move(options));

        NativeHostApplicationDelegate::Launch launch;
        launch.bootstrap = [this](const std::shared_ptr<macosrendering::RemoteTraceHeaders>& traces) {
            journal.push_back("bootstrap");
            EXPECT_EQ(traces, host->remoteTraces());
            return NativeHostApplicationDelegate::Environment{{"DISPLAY", peers::XvfbServer::shared().display()},
                                                              {"QT_QPA_PLATFORM", "xcb"},
                                                              {"LUMORA_SCENERUNNER_MOTION", "off"}};
        };
        launch.startUpdater = [this] { journal.push_back("updater"); };
        launch.checkForUpdates = [this] { journal.push_back("check"); };
        launch.compose = [this](const std::shared_ptr<macosrendering::MacOSRenderingEngine>& engine,
                                renderinghost::CharacterWindow& window, std::function<void()> checkForUpdates,
                                std::function<void()> quit) {
            journal.push_back("compose");
            EXPECT_EQ(engine, host->engine());
            EXPECT_EQ(&window, &host->characterWindow());
            EXPECT_TRUE(checkForUpdates);
            EXPECT_EQ(host->supervisor().phase().kind, Kind::idle) << "no renderer before the coordinator";
            // Lets a test quit from inside the launch sequence, at a point where the coordinator
            // is not yet returned and no renderer runs.
            if (quitWhileComposing) delegate->applicationShouldTerminate();
            return CompositionRoot::makeWindowCoordinator(engine, window, std::move(checkForUpdates), services(std::move(quit)));
        };
        launch.terminate = [this] {
            journal.push_back("terminate");
            // Sampled at the very moment of termination, since a later look could find the
            // renderer gone even if it had outlived this call. With no pid recorded the answer is
            // true, as there was nothing to wait for.
            rendererGoneAtTerminate = !rendererPid || processIsGone(*rendererPid);
        };
        delegate = NativeHostApplicationDelegate::make(host, std::move(launch));
    }

    // A test that did not quit is made to quit here, even when it never launched. The delegate is
    // released after termination has completed, and the host after the delegate.
    void TearDown() override {
        if (delegate && !delegate->isTerminating()) delegate->applicationShouldTerminate();
        if (delegate) EXPECT_TRUE(runUntil([&] { return delegate->hasTerminated(); }));
        delegate.reset();
        host.reset();
    }

    // Each call makes a fresh secure store and audio engine, but the defaults and the window
    // registry are the fixture's own, so a test can set a default or look up a window and meet the
    // same objects as the coordinator.
    CompositionRoot::Services services(std::function<void()> quit) {
        CompositionRoot::Services made;
        made.services = {defaults, platform::makeInMemorySecureStore(), ck::Clock::system(), std::move(quit)};
        made.app.cameraEngine = std::make_shared<wm::testing::IdleCameraEngine>();
        made.app.audioEngine = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
        made.app.telegramLinksFolder = caches.path() / "TelegramLinks";
        made.features.windows = windows;
        made.withWidgets = false;
        return made;
    }

    // The pid is read straight after launching, so the spawn has to happen within that call, while
    // loading is waited for. ASSERT macros return from the enclosing function, which is why this
    // returns void.
    void launchAndWaitForTheRenderer() {
        delegate->applicationDidFinishLaunching();
        rendererPid = host->supervisor().phase().pid();
        ASSERT_TRUE(rendererPid);
        ASSERT_TRUE(runUntil([&] { return host->engine()->isLoaded(); })) << "the renderer answers";
    }

    testsupport::TemporaryFolder caches{"lumora-delegate"};
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    // The titled windows, known to the surfaces from their making as in the application.
    std::shared_ptr<wm::AppWindows> windows = std::make_shared<wm::AppWindows>();
    std::shared_ptr<NativeHostRenderer> host;
    std::shared_ptr<NativeHostApplicationDelegate> delegate;
    std::vector<std::string> journal;
    // Empty until a test launches through the helper; the termination callback reads it to decide
    // whether a process has to be gone.
    std::optional<std::int32_t> rendererPid;
    bool rendererGoneAtTerminate = false;
    bool quitWhileComposing = false;
};

TEST_F(DelegateTest, LaunchingRunsInItsOrderAndTheRendererComesLast) {
    int coordinatorSeen = 0;
    // Adds one for each notification that finds a coordinator, so a total of 1 means that
    // observers heard of it exactly once; notifications before it exists add 0.
    const auto token = delegate->addObserver([&] { coordinatorSeen += delegate->coordinator() ? 1 : 0; });
    launchAndWaitForTheRenderer();
    EXPECT_EQ(journal, (std::vector<std::string>{"bootstrap", "updater", "compose"}));
    ASSERT_NE(delegate->coordinator(), nullptr);
    EXPECT_EQ(coordinatorSeen, 1);
    EXPECT_EQ(delegate->coordinator()->renderingEngine(), host->engine());
    EXPECT_EQ(delegate->coordinator()->phase().kind(), wm::AppPhase::Kind::loggedOut) << "started: no stored session";
    EXPECT_FALSE(NativeHostApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());
    delegate->removeObserver(token);
}

// The built-in surfaces come first, the feature surfaces after them, and
// the settings surface in the list is the one given the update check.
TEST_F(DelegateTest, TheCoordinatorHoldsTheBuiltInSurfacesFirstAndTheSettingsGetTheUpdateCheck) {
    int checks = 0;
    auto coordinator = CompositionRoot::makeWindowCoordinator(host->engine(), host->characterWindow(), [&] { ++checks; },
                                                              services([] {}));
    const auto& made = coordinator->surfaces();
    const auto listed = wm::WindowCoordinator::builtInSurfaces({});
    // The list may hold null entries, which are left out of the count so that it can serve as an
    // index into the coordinator's surfaces. If 8 were counted, index 7 would be the last built-in
    // surface and index 8 the first feature surface.
    const auto builtIn = static_cast<std::size_t>(std::count_if(listed.begin(), listed.end(), [](const auto& each) { return each != nullptr; }));
    ASSERT_GT(made.size(), builtIn);
    EXPECT_NE(std::dynamic_pointer_cast<wm::ShortcutRegistrySurface>(made.front()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<wm::CharacterInputSurface>(made[builtIn - 1]), nullptr) << "the last built-in one";
    EXPECT_NE(std::dynamic_pointer_cast<onboarding::OnboardingSurface>(made[builtIn]), nullptr) << "the first feature surface";
    EXPECT_NE(std::dynamic_pointer_cast<sidemenu::SideMenuSurface>(made[builtIn + 2]), nullptr) << "after the composer";
    EXPECT_NE(std::dynamic_pointer_cast<wm::PowerEventSurface>(made.back()), nullptr);
    // Looked up by type through the coordinator, so the view model examined is the one the
    // application would use and not a second instance.
    const auto settingsSurface = coordinator->surface<settings::SettingsSurface>();
    ASSERT_NE(settingsSurface, nullptr);
    EXPECT_NE(settingsSurface->viewModel()->appUpdates(), nullptr) << "the updates row has its check";
    EXPECT_EQ(coordinator->renderingEngine(), host->engine());
    // This coordinator was made apart from the delegate, whose own shutdown does not reach it, so
    // the test ends it itself.
    coordinator->shutdown();
}

TEST_F(DelegateTest, AQuitFromTheMenuEndsOnlyAfterTheRendererHasExitedAndASecondStartsNothing) {
    // Installed before launching, so that the refused quits counted at the end are captured.
    fernhollowlogger::testing::ScopedCapturingLog log;
    launchAndWaitForTheRenderer();
    const auto windows = CompositionRoot::makeAppWindows(CompositionRoot::appWindowKit(delegate->coordinator()));
    AppCommands commands(delegate->coordinator(), windows, {.checkForUpdates = {}, .quit = delegate->deferredQuit()});
    // The action runs the deferred quit, which posts its work. The delegate is therefore unchanged
    // right after the trigger and turns to terminating once events are pumped.
    commands.quitAction()->trigger();
    EXPECT_FALSE(delegate->isTerminating()) << "the quit waits for the current turn";
    ASSERT_TRUE(runUntil([&] { return delegate->isTerminating(); }));
    // The coordinator is already idle here while the renderer may still be exiting; termination
    // proper is awaited further down.
    EXPECT_EQ(delegate->coordinator()->phase().kind(), wm::AppPhase::Kind::idle) << "the coordinator shut down at once";
    // Requests while the first runs: the menu again, the coordinator's route.
    commands.quitAction()->trigger();
    // This and the call after it use other routes than the menu, so the guard against a second
    // quit has to sit where all of them meet.
    delegate->coordinator()->quitApplication();
    delegate->applicationShouldTerminate();
    ASSERT_TRUE(runUntil([&] { return delegate->hasTerminated(); }));
    EXPECT_TRUE(rendererGoneAtTerminate) << "the renderer had exited before the process was let go";
    // Four requests were made in all, but the process is let go once.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "terminate"), 1);
    EXPECT_FALSE(host->supervisor().phase().isAlive());
    const auto lines = log->lines();
    // One line for each of the three late requests: the menu's, the coordinator's and the direct
    // one. The request that started the quit logs none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "app-lifecycle: A quit is already under way"), 3);
}

TEST_F(DelegateTest, TheRendererDyingQuitsTheApplicationOnce) {
    launchAndWaitForTheRenderer();
    // SIGKILL cannot be caught, so the renderer has no chance to announce its end; the application
    // has to notice the exit of the process itself.
    ASSERT_EQ(::kill(*rendererPid, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return delegate->hasTerminated(); }));
    // The termination callback found the pid gone, so the dead child had also been reaped by then.
    EXPECT_TRUE(rendererGoneAtTerminate);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "terminate"), 1);
    EXPECT_EQ(delegate->coordinator()->phase().kind(), wm::AppPhase::Kind::idle);
}

TEST_F(DelegateTest, AQuitBeforeTheRendererIsSpawnedSpawnsNone) {
    // Read by the compose callback, so it has to be set before launching.
    quitWhileComposing = true;
    delegate->applicationDidFinishLaunching();
    // Already true when launching returns, because the quit was made inside the compose step. The
    // rest of the launch must then leave the renderer unstarted.
    EXPECT_TRUE(delegate->isTerminating());
    ASSERT_TRUE(runUntil([&] { return delegate->hasTerminated(); }));
    EXPECT_EQ(host->supervisor().phase().kind, Kind::idle) << "no renderer was ever started";
    // Composition still runs to its end after the quit, and termination follows it as the last
    // entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"bootstrap", "updater", "compose", "terminate"}));
}

// What a person sees first: the character window with the preview scene the
// renderer draws, and the application menu (the tray's secondary click).
TEST_F(DelegateTest, TheFirstScreenShowsTheCharacterAndTheMenuHasTheApplicationsCommands) {
    launchAndWaitForTheRenderer();
    ASSERT_TRUE(runUntil([&] { return host->engine()->activeCharacterId() == CompositionRoot::previewCharacterSceneId; }))
        << "the preview scene is loaded while nobody is signed in";
    host->characterWindow().show();
    // A hosted layer is needed before there is anything of the renderer's to see, so the screen is
    // not grabbed earlier.
    ASSERT_TRUE(runUntil([&] { return host->characterWindow().frameView()->hostedLayer().has_value(); }));
    QImage screen;
    ASSERT_TRUE(runUntil([&] {
        // Grabs the whole screen and cuts out the window's frame, so the check covers what the X
        // server displays and not just what the widget would paint. The geometry is read again on
        // each try, as the window may still be moving into place.
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect frame = host->characterWindow().frameGeometry();
        return showsSomething(screen.copy(frame));
    }));
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", screen, "first-screen.png");

    const auto windows = CompositionRoot::makeAppWindows(CompositionRoot::appWindowKit(delegate->coordinator()));
    AppCommands commands(delegate->coordinator(), windows,
                         {.checkForUpdates = [this] { journal.push_back("check"); }, .quit = delegate->deferredQuit()});
    // The titles are read after localizing, since this is the step that may change them.
    MainMenuLocalizer::localize(commands.menu());
    std::vector<std::string> titles;
    for (const QAction* action : commands.menu()->actions()) {
        // Separators carry no command, so they are left out and the list compares just the entries
        // a person can choose.
        if (!action->isSeparator()) titles.push_back(action->text().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Settings…", "Check for Updates…", "Quit Lumora"}));
    EXPECT_FALSE(commands.settingsAction()->isEnabled()) << "nobody is signed in";
    commands.checkForUpdatesAction()->trigger();
    EXPECT_EQ(journal.back(), "check");
    // popup returns at once, unlike exec, so the test can go on pumping events and photograph the
    // open menu.
    commands.menu()->popup(QPoint(80, 80));
    // The native window handle may be missing until the menu is first shown, hence the null test
    // before asking whether it is exposed.
    ASSERT_TRUE(runUntil([&] { return commands.menu()->windowHandle() && commands.menu()->windowHandle()->isExposed(); }));
    QImage menu;
    ASSERT_TRUE(runUntil([&] {
        menu = ui::testsupport::grabWindow(*commands.menu());
        return showsSomething(menu);
    }));
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", menu, "tray-menu.png");
    commands.menu()->hide();
}

// The application's shown top-level window named `id`, once the X server has it on screen.
QWidget* exposedWindow(std::string_view id) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Top-level widgets include hidden ones and ones without a native window, so the name
        // alone does not decide. The handle is tested before it is asked for its exposure.
        if (widget->objectName().toStdString() == id && widget->isVisible() && widget->windowHandle() &&
            widget->windowHandle()->isExposed()) {
            return widget;
        }
    }
    return nullptr;
}

// The first descendant of `parent` of type T (findChild needs T's own meta object, which these have not).
template <class T>
T* childOfType(QWidget& parent) {
    // The search covers all descendants, not just direct children, and the dynamic cast also
    // accepts classes derived from T. Null means there was no match.
    for (QWidget* child : parent.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
    }
    return nullptr;
}

// As the application composes them: signed out, the onboarding window shows
// its sign-in step; a signed-in user who finished onboarding gets the tray's
// Settings…, which opens the settings window with its panes; signing out
// closes it and brings the onboarding window back.
TEST_F(DelegateTest, SignedOutTheOnboardingWindowShowsAndSignedInTheTraysSettingsOpensItsWindow) {
    // What the bootstrap does in the application: the settings' footer reads remote values.
    remoteconfig::RemoteConfig::resetForTesting();
    // The configuration is global to the process, so what an earlier test left is reset first and
    // a fresh source with empty defaults is put in its place.
    remoteconfig::RemoteConfig::configure(std::make_shared<remoteconfig::testsupport::TestRemoteSource>(),
                                          platform::makeInMemoryUserDefaults());
    // Done before the scene is presented, so that the onboarding window can find a view for its
    // sign-in step.
    CompositionRoot::registerOnboardingViews(std::make_shared<platform::OpenedURLRelay>());
    launchAndWaitForTheRenderer();
    const auto coordinator = delegate->coordinator();
    auto onboardingScene = CompositionRoot::onboardingScene(coordinator);
    EXPECT_EQ(onboardingScene->title().toStdString(), "Welcome to Lumora");
    // Declared on the fixture's registry, the same one the coordinator's surfaces received, and
    // before the scene is presented through it. With another registry, the surfaces and this test
    // would look at different windows.
    CompositionRoot::declareAppWindows(*windows, CompositionRoot::appWindowKit(coordinator, onboardingScene.get()));
    onboardingScene->present(windows);

    QWidget* onboardingWindow = nullptr;
    // The predicate stores the window it finds, so the pointer is set once the wait succeeds; a
    // failed wait leaves the test before it is used.
    ASSERT_TRUE(runUntil([&] { return (onboardingWindow = exposedWindow(wm::AppWindowID::onboarding)) != nullptr; }))
        << "signed out, the first window is the onboarding one";
    EXPECT_EQ(onboardingWindow->windowTitle().toStdString(), "Welcome to Lumora");
    EXPECT_EQ(onboardingWindow->size(), onboarding::OnboardingView::viewSize);
    auto* content = childOfType<onboarding::OnboardingWindowContent>(*onboardingWindow);
    ASSERT_NE(content, nullptr);
    // The session view and its step view may appear later than the window, so both are polled for,
    // the outer one first to avoid a null dereference.
    ASSERT_TRUE(runUntil([&] { return content->sessionView() && content->sessionView()->stepView(); }))
        << "the sign-in step has its registered view";
    QImage shot;
    ASSERT_TRUE(runUntil([&] {
        shot = ui::testsupport::grabWindow(*onboardingWindow);
        return showsSomething(shot);
    }));
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", shot, "onboarding-window.png");

    AppCommands commands(coordinator, windows, {.checkForUpdates = {}, .quit = delegate->deferredQuit()});
    EXPECT_FALSE(commands.settingsAction()->isEnabled());
    // The key ends in the user's id and must match the id given to completeLogin below. It has to
    // be written before the login; otherwise the user would count as not yet onboarded and the
    // session would not become active directly.
    defaults->set(std::string(wm::kOnboardingCompleteKeyPrefix) + "user-ivy", true);
    coordinator->completeLogin({"session-token", "user-ivy", "ivy@lumora.test"});
    ASSERT_TRUE(runUntil([&] { return coordinator->phase().kind() == wm::AppPhase::Kind::sessionActive; }))
        << "onboarding finished earlier: the session is active at once";
    ASSERT_TRUE(runUntil([&] { return !windows->isOpen(wm::AppWindowID::onboarding); }));
    // The action follows the coordinator's phase through events, so it may lag behind the phase
    // just awaited.
    ASSERT_TRUE(runUntil([&] { return commands.settingsAction()->isEnabled(); }));

    commands.settingsAction()->trigger();
    QWidget* settingsWindow = nullptr;
    ASSERT_TRUE(runUntil([&] { return (settingsWindow = exposedWindow(wm::AppWindowID::settings)) != nullptr; }));
    EXPECT_EQ(settingsWindow->windowTitle().toStdString(), "Settings");
    auto* view = childOfType<settings::SettingsView>(*settingsWindow);
    ASSERT_NE(view, nullptr) << "the session's settings screen";
    EXPECT_NE(dynamic_cast<settings::PreferencesPane*>(view->pane()), nullptr) << "preferences first";
    ASSERT_TRUE(runUntil([&] {
        shot = ui::testsupport::grabWindow(*settingsWindow);
        return showsSomething(shot);
    }));
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", shot, "settings-window.png");
    // The companion row shows the companion pane.
    const auto& rows = view->categoryRows();
    const auto companion = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row.first == settings::SettingsCategory::companion;
    });
    ASSERT_NE(companion, rows.end());
    companion->second->click();
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<settings::CompanionPane*>(view->pane()) != nullptr; }));
    // Once the selection has faded over, the capsule lies behind the companion
    // row alone: right of its title, the preferences row shows what the
    // unselected developer row shows.
    const auto capsulePixel = [&](const QImage& image, settings::SettingsCategory category) -> std::optional<QRgb> {
        for (const auto& [shown, row] : view->categoryRows()) {
            if (shown != category) continue;
            // Samples 16 pixels in from the row's right edge at half its height, to stay clear of
            // the title. A row 200 wide and 32 high gives (184, 16), which is then mapped to
            // window coordinates because the image shows the whole window.
            const QPoint at = row->mapTo(settingsWindow, QPoint(row->width() - 16, row->height() / 2));
            return image.pixel(at);
        }
        // A category without a row yields no value, which makes the condition below fail instead
        // of comparing a made-up colour.
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] {
        shot = ui::testsupport::grabWindow(*settingsWindow);
        const auto selected = capsulePixel(shot, settings::SettingsCategory::companion);
        const auto left = capsulePixel(shot, settings::SettingsCategory::preferences);
        const auto plain = capsulePixel(shot, settings::SettingsCategory::developer);
        // Equality of the two unselected rows shows that the fade is over, and the brightness test
        // that the capsule is behind the companion row. With grey levels of 60 for companion, 45
        // for preferences and 40 for developer the fade is still running; 60, 40 and 40 pass.
        return selected && left && plain && *left == *plain && qGray(*selected) > qGray(*plain);
    })) << "the window shows the new selection";
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", shot, "settings-companion.png");

    coordinator->signOut(wm::WindowCoordinator::SignOutReason::settings);
    ASSERT_TRUE(runUntil([&] { return !windows->isOpen(wm::AppWindowID::settings); })) << "signed out, settings close";
    EXPECT_TRUE(runUntil([&] { return exposedWindow(wm::AppWindowID::onboarding) != nullptr; }));
}

// The opener is injected and appends to a list, so no browser is started and the link can be
// compared. The window is fetched again after each result, because its text and buttons depend on
// the result last presented.
TEST(UpdateWindowsTest, EachOutcomeHasItsWindowAndDownloadOpensTheOfferedLink) {
    std::vector<std::string> opened;
    UpdateWindows windows([&](const std::string& url) { opened.push_back(url); });
    windows.present({NativeHostUpdater::Outcome::upToDate, std::nullopt});
    EXPECT_EQ(windows.window()->text().toStdString(), "Lumora is up to date.");
    EXPECT_EQ(windows.window()->findChild<QPushButton*>("download"), nullptr);
    windows.present({NativeHostUpdater::Outcome::failed, std::nullopt});
    EXPECT_EQ(windows.window()->text().toStdString(), "The update check failed.");
    EXPECT_EQ(windows.window()->findChild<QPushButton*>("download"), nullptr) << "no link after a failure";

    // The version and the link are both taken from the feed: the first appears in the text, the
    // second is what the button opens.
    windows.present({NativeHostUpdater::Outcome::available, UpdateFeed{"1.5.0", 900, "https://updates.lumora.app/download"}});
    QMessageBox* shown = windows.window();
    EXPECT_EQ(shown->text().toStdString(), "Lumora 1.5.0 is available.");
    ASSERT_TRUE(runUntil([&] { return shown->windowHandle() && shown->windowHandle()->isExposed(); }));
    QImage shot;
    ASSERT_TRUE(runUntil([&] {
        shot = ui::testsupport::grabWindow(*shown);
        return showsSomething(shot);
    }));
    ui::testsupport::saveShotIn("APP_SHOT_OUTPUT", shot, "update-available.png");
    // Found by object name, not by caption, so a change of wording does not break the lookup.
    auto* download = shown->findChild<QPushButton*>("download");
    ASSERT_NE(download, nullptr);
    download->click();
    // Compared without pumping events, so the click has to call the opener synchronously, and just
    // once.
    EXPECT_EQ(opened, std::vector<std::string>{"https://updates.lumora.app/download"});
}

TEST(AppCommandsShortcuts, CtrlWClosesTheActiveWindowWhicheverItIsAndCtrlCommaNeedsASession) {
    // With a null coordinator and no callbacks the commands must still be usable: Settings exists
    // but is disabled, while the update command is not made at all.
    AppCommands commands(nullptr, std::make_shared<wm::AppWindows>(), {});
    EXPECT_FALSE(commands.settingsAction()->isEnabled()) << "no coordinator, no session";
    EXPECT_EQ(commands.checkForUpdatesAction(), nullptr) << "no updater, no command";
    QWidget first;
    QWidget second;
    first.setWindowTitle("first");
    second.setWindowTitle("second");
    first.show();
    second.show();
    ASSERT_TRUE(runUntil([&] { return first.windowHandle()->isExposed() && second.windowHandle()->isExposed(); }));
    // Both windows take a turn as the active one, so a shortcut bound to a single fixed window
    // would fail for the other.
    for (QWidget* target : {&second, &first}) {
        target->activateWindow();
        // Activation goes through the X server and arrives later; a key sent too early would meet
        // the window that was active before.
        ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == target; }));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, "w");
        // Delivered straight to the window's native handle, so no keyboard input from the X server
        // is needed.
        QApplication::sendEvent(target->windowHandle(), &press);
        EXPECT_TRUE(runUntil([&] { return !target->isVisible(); })) << target->windowTitle().toStdString();
    }
    EXPECT_FALSE(first.isVisible() || second.isVisible());
}

// A titled window that notes its closing.
class NotedWindow final : public wm::AppWindow {
public:
    // Keeps a reference to the caller's list, so the list must outlive each window made with it.
    NotedWindow(std::string id, std::vector<std::string>& closed) : id_(std::move(id)), closed_(closed) {}
    void raiseAndActivate() override {}
    void close() override {
        // The id is noted before the callback runs, so the record does not depend on what the
        // callback does with this window. The callback may be unset, hence the test.
        closed_.push_back(id_);
        if (onClosed) onClosed();
    }

private:
    std::string id_;
    std::vector<std::string>& closed_;
};

TEST(AppCommandsPhases, SettingsNeedsAnActiveSessionAndTurningSignedOutOrPendingClosesSettingsThenDiary) {
    // The main executor is global to the process. It is kept here and put back after the inner
    // scope has destroyed the harness, windows and commands, so later tests run on the one they
    // expect.
    const auto saved = ck::mainExecutor();
    std::vector<std::string> closed;
    {
        wm::testing::CoordinatorHarness h;
        h.startWith(wm::testing::CoordinatorHarness::Session::active, {});
        auto windows = std::make_shared<wm::AppWindows>();
        for (const auto id : {wm::AppWindowID::settings, wm::AppWindowID::diary}) {
            // The factory copies the id, because the loop variable is gone by the time a window is
            // opened, and refers to the list, which lives outside the scope.
            windows->declare(std::string(id), [&closed, id] { return std::make_unique<NotedWindow>(std::string(id), closed); });
        }
        AppCommands commands(h.coordinator, windows, {});
        ASSERT_EQ(h.coordinator->phase().kind(), wm::AppPhase::Kind::sessionActive);
        EXPECT_TRUE(commands.settingsAction()->isEnabled()) << "nothing acted on at first sight";
        commands.settingsAction()->trigger();
        EXPECT_TRUE(windows->isOpen(wm::AppWindowID::settings));
        windows->open(wm::AppWindowID::diary);
        const auto main = h.coordinator->appCoordinator()->currentMainCoordinator();
        struct Step {
            wm::AppPhase phase;
            bool settingsEnabled;
            std::vector<std::string> closes;
        };
        // The steps form a chain, as each starts from the phase the previous one left. Active to
        // signed out closes both windows; signed out to pending closes none, being within the same
        // group; idle disables Settings without closing; idle to pending enters the group afresh
        // and closes both again. Reordering the rows changes what is expected.
        const std::vector<Step> steps = {
            {wm::AppPhase::loggedOut(nullptr), false, {"settings", "diary"}},
            {wm::AppPhase::sessionPending(main), false, {}},  // still signed out or pending
            {wm::AppPhase::sessionActive(main), true, {}},
            {wm::AppPhase::idle(), false, {}},
            {wm::AppPhase::sessionPending(main), false, {"settings", "diary"}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(wm::testing::kindName(step.phase.kind()));
            // Both are opened again for each step, since the step before may have closed them. The
            // list is cleared afterwards, so it records just what the phase change closes, in
            // order.
            windows->open(wm::AppWindowID::settings);
            windows->open(wm::AppWindowID::diary);
            closed.clear();
            h.coordinator->setPhase(step.phase);
            // The commands learn of the phase through the harness's executor, so it has to be
            // drained before their state is compared.
            h.main->runUntilIdle();
            EXPECT_EQ(commands.settingsAction()->isEnabled(), step.settingsEnabled);
            EXPECT_EQ(closed, step.closes);
        }
    }
    ck::setMainExecutor(saved);
}

TEST(AppResources, TheImageBundleIsFoundOnceAndLooksImagesUpByName) {
    // The address is compared, not the content: an equal bundle built anew for each call would
    // fail here.
    const auto* found = &lsresourcesmac::bundle();
    EXPECT_EQ(&lsresourcesmac::bundle(), found) << "kept, not searched again";
    for (const std::string_view name : lsresourcesmac::imageNames()) {
        // A string view need not end in a null character, so its length is passed along with its
        // data.
        EXPECT_TRUE(lsresourcesmac::hasImage(QString::fromUtf8(name.data(), static_cast<int>(name.size())))) << name;
    }
    EXPECT_FALSE(lsresourcesmac::hasImage("no-such-image"));
}

TEST(UpdateWindowsTest, TheResultsReachTheUpdatesRowAsValidOrNoUpdateWithTheirReason) {
    auto events = std::make_shared<settings::AppUpdateEvents>();
    std::vector<std::string> heard;
    const auto valid = events->observeValidUpdateFound([&] { heard.push_back("valid"); });
    const auto none = events->observeNoUpdateFound([&](const std::optional<settings::UpdateInformation>& information) {
        // Turns each report into one short string: the reason's number, or -1 when it is missing,
        // and whether the user asked for the check.
        heard.push_back("none " + std::to_string(settings::updateCode(information, settings::updateReasonKey).value_or(-1)) +
                        (settings::updateFlag(information, settings::updateUserInitiatedKey) ? " user" : " scheduled"));
    });
    // The last argument becomes the user flag. Up to date with true is heard as "none 1 user" and
    // a failure with true as "none 0 user"; an available update takes the other route, whose
    // observer carries no such detail.
    reportUpdateResult(*events, {NativeHostUpdater::Outcome::available, UpdateFeed{"1.5.0", 900, "https://u/d"}}, false);
    reportUpdateResult(*events, {NativeHostUpdater::Outcome::upToDate, std::nullopt}, true);
    reportUpdateResult(*events, {NativeHostUpdater::Outcome::failed, std::nullopt}, true);
    // Waits for the number of reports first, so that the comparison sees the complete list and its
    // order.
    ASSERT_TRUE(runUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"valid", "none 1 user", "none 0 user"}));
    events->removeObserver(valid);
    events->removeObserver(none);
}

TEST(DelegateReopen, TheFirstVisibleWindowThatTakesFocusComesForward) {
    // Holds while no focusable window is visible, so windows of earlier tests must be gone by now.
    EXPECT_EQ(NativeHostApplicationDelegate::firstReopenableWindow(), nullptr) << "none shown yet";
    QWidget hidden;
    hidden.setWindowTitle("hidden");
    QWidget passive;
    // The flag is set before the window is first shown, so it is visible yet not a candidate. The
    // hidden window covers the opposite case: it would take focus but is not shown.
    passive.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    passive.setWindowTitle("passive");
    passive.show();
    QWidget first;
    first.setWindowTitle("first");
    QWidget second;
    second.setWindowTitle("second");
    first.show();
    second.show();
    ASSERT_TRUE(runUntil([&] { return first.windowHandle()->isExposed() && second.windowHandle()->isExposed(); }));
    QWidget* chosen = NativeHostApplicationDelegate::firstReopenableWindow();
    // Either window may come first among the application's top-level widgets, so the test accepts
    // both and holds on to the one chosen.
    ASSERT_TRUE(chosen == &first || chosen == &second);
    EXPECT_NE(chosen, &passive);
    // When the first window is the chosen one, this makes the other active, so that reopening has
    // a real change to bring about.
    second.activateWindow();
    // Whatever else is active, reopening answers false and activates the chosen one.
    EXPECT_FALSE(NativeHostApplicationDelegate::applicationShouldHandleReopen());
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == chosen; }));
}

}  // namespace
}  // namespace lumora::app
