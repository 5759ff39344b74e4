#include <gtest/gtest.h>

#include "Core/App/AppServices.h"
#include "Lumora/AppSurfaces.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;

// The composition root's list as it stands: the built-in shortcut registry,
// then the feature surfaces (settings, then the side menu), over one set of services.
TEST(AppSurfacesTests, theCompositionRootsListFeedsTheCoordinatorOverOneSetOfServices) {
    CoordinatorHarness h;
    const core::AppServices services{h.defaults, h.secureStore, h.clock, [&] { ++h.quits; }};
    std::vector<std::shared_ptr<AppSurface>> surfaces{std::make_shared<ShortcutRegistrySurface>()};
    for (auto& surface : app::featureSurfaces(services)) surfaces.push_back(std::move(surface));
    h.make(surfaces);

    ASSERT_EQ(h.coordinator->surfaces().size(), 3u);
    EXPECT_NE(h.coordinator->surface<ShortcutRegistrySurface>(), nullptr);
    const auto settingsSurface = h.coordinator->surface<settings::SettingsSurface>();
    ASSERT_NE(settingsSurface, nullptr);
    EXPECT_EQ(settingsSurface->viewModel()->coordinator(), h.coordinator);
    EXPECT_EQ(settingsSurface->viewModel()->appUpdates(), nullptr);
    EXPECT_EQ(h.coordinator->surface<QuickMenuPresenting>(), h.coordinator->surfaces()[2]);
    EXPECT_NE(h.coordinator->surface<sidemenu::SideMenuSurface>(), nullptr);
    EXPECT_EQ(h.coordinator->appCoordinator()->services().defaults, services.defaults);
    h.coordinator->quitApplication();
    EXPECT_EQ(h.quits, 1);
}

}  // namespace
