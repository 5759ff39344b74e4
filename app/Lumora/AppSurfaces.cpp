#include "Lumora/AppSurfaces.h"

#include "Core/App/AppServices.h"
#include "LoginItems/LoginItems.h"
#include "Settings/SettingsSurface.h"
#include "WindowManagement/AppSurface.h"
#include "Workspace/Workspace.h"

namespace lumora::app {

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services) {
    std::vector<std::shared_ptr<windowmanagement::AppSurface>> surfaces;
    // Settings: neither flavour configures an update feed, so there is no
    // check action and so no updates row. The session's parts (user store,
    // audio engine, character controller) come from the main coordinator's
    // accessors once it has them.
    auto desktop = platform::makeDesktopWorkspace();
    settings::SettingsViewModel::Environment environment;
    environment.loginItems = platform::makeXdgLoginItems(desktop);
    environment.workspace = desktop;
    environment.defaults = services.defaults;
    environment.clock = services.clock;
    surfaces.push_back(settings::SettingsSurface::make(nullptr, std::move(environment), {}));
    return surfaces;
}

}  // namespace lumora::app
