/*
 * Checks the wiring lists of the application: which surfaces the composition root hands to the
 * coordinator and in what order, and which titled windows it names. The first test passes the
 * harness's stores, clock and a quit callback on as one set of services, puts the shortcut
 * registry before the feature surfaces and lets the harness make the coordinator. Places in the
 * list and lookups by interface are checked before the start, the effects of running after it. The
 * second test needs no harness and works on the window list alone.
 */
#include <gtest/gtest.h>

#include "Composer/widgets/CameraCaptureSurface.h"
#include "Composer/widgets/ComposerSurface.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "ConversationOnboarding/ConversationOnboardingSurface.h"
#include "Core/App/AppServices.h"
#include "Lumora/AppSurfaces.h"
#include "Onboarding/OnboardingSurface.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"
#include "WindowManagement/PowerEventSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "Workspace/PowerEvents.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;

// The composition root's list as it stands: the built-in shortcut registry,
// then the feature surfaces that have landed, in their order, over one set of services.
TEST(AppSurfacesTests, theCompositionRootsListFeedsTheCoordinatorOverOneSetOfServices) {
    CoordinatorHarness h;
    // The quit callback just counts, so quitApplication can be tested without ending the test
    // process. It holds the harness by reference, which is why the harness is declared first.
    const core::AppServices services{h.defaults, h.secureStore, h.clock, [&] { ++h.quits; }};
    std::vector<std::shared_ptr<AppSurface>> surfaces{std::make_shared<ShortcutRegistrySurface>()};
    // Kept in a local pointer as well as handed over, so that its observers can be counted after
    // the start.
    auto events = std::make_shared<platform::InMemoryPowerEvents>();
    for (auto& surface : app::featureSurfaces(services, {.powerEvents = events})) surfaces.push_back(std::move(surface));
    h.make(surfaces);

    const auto& made = h.coordinator->surfaces();
    // One registry and ten feature surfaces. It is an ASSERT because the places 0 to 10 are read
    // below; a surface added in the middle shifts the places after it.
    ASSERT_EQ(made.size(), 11u);
    EXPECT_NE(std::dynamic_pointer_cast<ShortcutRegistrySurface>(made[0]), nullptr);
    const auto onboardingSurface = std::dynamic_pointer_cast<onboarding::OnboardingSurface>(made[1]);
    ASSERT_NE(onboardingSurface, nullptr);
    // The lookup by interface must give the very object at this place, so another surface
    // answering to the same interface first would fail here.
    EXPECT_EQ(h.coordinator->surface<LoginCompletionHandler>(), made[1]) << "sign-ins reach the first-run flow";
    EXPECT_EQ(onboardingSurface->onboardingState().defaults(), services.defaults);
    EXPECT_NE(std::dynamic_pointer_cast<composer::ComposerSurface>(made[2]), nullptr);
    EXPECT_EQ(h.coordinator->surface<CharacterInputIntent>(), made[2]);
    EXPECT_EQ(h.coordinator->surface<AttachmentInputIntent>(), made[2]);
    EXPECT_NE(std::dynamic_pointer_cast<sidemenu::SideMenuSurface>(made[3]), nullptr);
    EXPECT_EQ(h.coordinator->surface<QuickMenuPresenting>(), made[3]);
    EXPECT_NE(std::dynamic_pointer_cast<CharacterDiarySurface>(made[4]), nullptr);
    const auto screenCapture = std::dynamic_pointer_cast<composer::ScreenCaptureSurface>(made[5]);
    ASSERT_NE(screenCapture, nullptr);
    EXPECT_FALSE(screenCapture->isEnabled()) << "until a session is active";
    EXPECT_NE(std::dynamic_pointer_cast<composer::CameraCaptureSurface>(made[6]), nullptr);
    const auto settingsSurface = std::dynamic_pointer_cast<settings::SettingsSurface>(made[7]);
    ASSERT_NE(settingsSurface, nullptr);
    EXPECT_EQ(settingsSurface->viewModel()->coordinator(), h.coordinator);
    // The feature surfaces were given power events and no updater, so the settings have none to
    // show.
    EXPECT_EQ(settingsSurface->viewModel()->appUpdates(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ConnectionStatusSurface>(made[8]), nullptr);
    const auto hints = std::dynamic_pointer_cast<conversationonboarding::ConversationOnboardingSurface>(made[9]);
    ASSERT_NE(hints, nullptr);
    EXPECT_NE(hints->headPill(), nullptr);
    EXPECT_NE(hints->memoryCard(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<PowerEventSurface>(made[10]), nullptr);
    EXPECT_EQ(h.coordinator->appCoordinator()->services().defaults, services.defaults);
    h.coordinator->start();
    // Queued main-loop work is run out first, so the checks below see the settled state.
    h.main->runUntilIdle();
    EXPECT_EQ(events->observerCount(platform::PowerEvent::willSleep), 1u) << "the power events are followed once started";
    EXPECT_TRUE(h.coordinator->requireSurface<ShortcutRegistrySurface>()->isInstalled(hotkeys::HotkeyID::captureScreenshot()))
        << "the screen-area key is installed once started";
    h.coordinator->quitApplication();
    EXPECT_EQ(h.quits, 1);
}

TEST(AppSurfacesTests, theTitledWindowsAreListedByTheirIds) {
    EXPECT_TRUE(app::appWindows({}).empty());
    // The factory gives a null window and its entry is still listed: having a factory set is what
    // counts.
    const auto windows = app::appWindows({.diary = [] { return std::unique_ptr<AppWindow>(); }});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].first, "diary");
    const auto both = app::appWindows({.diary = [] { return std::unique_ptr<AppWindow>(); },
                                       .settings = [] { return std::unique_ptr<AppWindow>(); },
                                       .onboarding = [] { return std::unique_ptr<AppWindow>(); }});
    ASSERT_EQ(both.size(), 3u);
    // The list has an order of its own: settings comes first although the initialiser names the
    // diary before it.
    EXPECT_EQ(both[0].first, "settings");
    EXPECT_EQ(both[1].first, "diary");
    EXPECT_EQ(both[2].first, "onboarding");
}

}  // namespace
