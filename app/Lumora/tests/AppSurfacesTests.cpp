#include <gtest/gtest.h>

#include "ConversationOnboarding/ConversationOnboardingSurface.h"
#include "Core/App/AppServices.h"
#include "Lumora/AppSurfaces.h"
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
    const core::AppServices services{h.defaults, h.secureStore, h.clock, [&] { ++h.quits; }};
    std::vector<std::shared_ptr<AppSurface>> surfaces{std::make_shared<ShortcutRegistrySurface>()};
    auto events = std::make_shared<platform::InMemoryPowerEvents>();
    for (auto& surface : app::featureSurfaces(services, {.powerEvents = events})) surfaces.push_back(std::move(surface));
    h.make(surfaces);

    const auto& made = h.coordinator->surfaces();
    ASSERT_EQ(made.size(), 7u);
    EXPECT_NE(std::dynamic_pointer_cast<ShortcutRegistrySurface>(made[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<sidemenu::SideMenuSurface>(made[1]), nullptr);
    EXPECT_EQ(h.coordinator->surface<QuickMenuPresenting>(), made[1]);
    EXPECT_NE(std::dynamic_pointer_cast<CharacterDiarySurface>(made[2]), nullptr);
    const auto settingsSurface = std::dynamic_pointer_cast<settings::SettingsSurface>(made[3]);
    ASSERT_NE(settingsSurface, nullptr);
    EXPECT_EQ(settingsSurface->viewModel()->coordinator(), h.coordinator);
    EXPECT_EQ(settingsSurface->viewModel()->appUpdates(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ConnectionStatusSurface>(made[4]), nullptr);
    const auto hints = std::dynamic_pointer_cast<conversationonboarding::ConversationOnboardingSurface>(made[5]);
    ASSERT_NE(hints, nullptr);
    EXPECT_NE(hints->headPill(), nullptr);
    EXPECT_NE(hints->memoryCard(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<PowerEventSurface>(made[6]), nullptr);
    EXPECT_EQ(h.coordinator->appCoordinator()->services().defaults, services.defaults);
    h.coordinator->start();
    h.main->runUntilIdle();
    EXPECT_EQ(events->observerCount(platform::PowerEvent::willSleep), 1u) << "the power events are followed once started";
    h.coordinator->quitApplication();
    EXPECT_EQ(h.quits, 1);
}

TEST(AppSurfacesTests, theTitledWindowsAreListedByTheirIds) {
    EXPECT_TRUE(app::appWindows({}).empty());
    const auto windows = app::appWindows({.diary = [] { return std::unique_ptr<AppWindow>(); }});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].first, "diary");
}

}  // namespace
