#include "Lumora/AppSurfaces.h"

#include "Core/App/AppServices.h"
#include "LoginItems/LoginItems.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "Workspace/Workspace.h"

namespace lumora::app {

namespace appsurfaces {

// Settings: neither flavour configures an update feed, so there is no check
// action and so no updates row. The session's parts (user store, audio
// engine, character controller) come from the main coordinator.
std::shared_ptr<windowmanagement::AppSurface> settings(const core::AppServices& services) {
    auto desktop = platform::makeDesktopWorkspace();
    settings::SettingsViewModel::Environment environment;
    environment.loginItems = platform::makeXdgLoginItems(desktop);
    environment.workspace = desktop;
    environment.defaults = services.defaults;
    environment.clock = services.clock;
    return settings::SettingsSurface::make(nullptr, std::move(environment), {});
}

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
    surfaces.push_back(appsurfaces::settings(services));
    // Onboarding and composer come between these once they exist.
    surfaces.push_back(appsurfaces::sideMenu(services));
    return surfaces;
}

}  // namespace lumora::app
