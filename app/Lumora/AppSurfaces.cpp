#include "Lumora/AppSurfaces.h"

#include "Core/App/AppServices.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"

namespace lumora::app {

namespace appsurfaces {

// The side menu: its panel, screens and alerts from its widgets, the clicks
// and Escape through the application's event monitors.
std::shared_ptr<windowmanagement::AppSurface> sideMenu(const core::AppServices& services) {
    sidemenu::SideMenuSurface::Kit kit;
    kit.makePanel = sidemenu::qtSideMenuPanels({});
    kit.screens = sidemenu::qtScreens;
    kit.eventMonitors = std::make_shared<windowmanagement::QtWindowEventMonitors>();
    kit.alerts = std::make_shared<sidemenu::MessageBoxSideMenuAlerts>();
    kit.clock = services.clock;
    return sidemenu::SideMenuSurface::make(std::move(kit));
}

}  // namespace appsurfaces

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services) {
    std::vector<std::shared_ptr<windowmanagement::AppSurface>> surfaces;
    // Onboarding and composer come before it once they exist.
    surfaces.push_back(appsurfaces::sideMenu(services));
    return surfaces;
}

}  // namespace lumora::app
