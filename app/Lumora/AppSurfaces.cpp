#include "Lumora/AppSurfaces.h"

#include "Core/App/AppServices.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"
#include "WindowManagement/PowerEventSurface.h"

namespace lumora::app {

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& /*services*/,
                                                                            const FeatureSurfaceKit& kit) {
    return {
        std::make_shared<windowmanagement::CharacterDiarySurface>(kit.diary),
        std::make_shared<windowmanagement::ConnectionStatusSurface>(kit.connectionStatusPanels),
        std::make_shared<windowmanagement::PowerEventSurface>(kit.powerEvents, windowmanagement::PowerEventSurface::kResumeDelay),
    };
}

std::vector<std::pair<std::string, windowmanagement::AppWindowFactory>> appWindows(const AppWindowKit& kit) {
    std::vector<std::pair<std::string, windowmanagement::AppWindowFactory>> windows;
    if (kit.diary) windows.emplace_back(std::string(windowmanagement::AppWindowID::diary), kit.diary);
    return windows;
}

}  // namespace lumora::app
