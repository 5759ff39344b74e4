#include <gtest/gtest.h>

#include "Core/App/AppServices.h"
#include "Lumora/AppSurfaces.h"
#include "SideMenu/SideMenuSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;

// The composition root's list as it stands: the built-in shortcut registry,
// then the feature surfaces (the side menu so far), over one set of services.
TEST(AppSurfacesTests, theCompositionRootsListFeedsTheCoordinatorOverOneSetOfServices) {
    CoordinatorHarness h;
    const core::AppServices services{h.defaults, h.secureStore, h.clock, [&] { ++h.quits; }};
    std::vector<std::shared_ptr<AppSurface>> surfaces{std::make_shared<ShortcutRegistrySurface>()};
    for (auto& surface : app::featureSurfaces(services)) surfaces.push_back(std::move(surface));
    h.make(surfaces);

    ASSERT_EQ(h.coordinator->surfaces().size(), 2u);
    EXPECT_NE(h.coordinator->surface<ShortcutRegistrySurface>(), nullptr);
    EXPECT_EQ(h.coordinator->surface<QuickMenuPresenting>(), h.coordinator->surfaces()[1]);
    EXPECT_NE(h.coordinator->surface<sidemenu::SideMenuSurface>(), nullptr);
    EXPECT_EQ(h.coordinator->appCoordinator()->services().defaults, services.defaults);
    h.coordinator->quitApplication();
    EXPECT_EQ(h.quits, 1);
}

}  // namespace
