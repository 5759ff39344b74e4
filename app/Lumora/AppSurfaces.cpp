#include "Lumora/AppSurfaces.h"

#include "CharacterDiary/DiaryFeature.h"
#include "Core/App/AppServices.h"
#include "Core/Characters/CharacterService.h"
#include "LoginItems/LoginItems.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "UI/Main/MainCoordinator.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"
#include "WindowManagement/PowerEventSurface.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "Workspace/Workspace.h"

namespace lumora::app {

namespace appsurfaces {

// The side menu: its panel, screens and alerts from its widgets, the clicks
// and Escape through the application's event monitors; it opens the
// settings and diary windows among the application's windows.
std::shared_ptr<windowmanagement::AppSurface> sideMenu(const core::AppServices& services,
                                                       std::weak_ptr<windowmanagement::AppWindows> windows) {
    sidemenu::SideMenuSurface::Kit kit;
    kit.makePanel = sidemenu::qtSideMenuPanels({.windows = std::move(windows)});
    kit.screens = sidemenu::qtScreens;
    kit.eventMonitors = std::make_shared<windowmanagement::QtWindowEventMonitors>();
    kit.alerts = std::make_shared<sidemenu::MessageBoxSideMenuAlerts>();
    kit.clock = services.clock;
    return sidemenu::SideMenuSurface::make(std::move(kit));
}

// The diary surface asks the session's coordinator, unless the caller gave
// its own rules.
windowmanagement::SessionDiary sessionDiary(windowmanagement::SessionDiary diary) {
    if (!diary.makeDiaryStore) {
        diary.makeDiaryStore = [](ui::MainCoordinator& main, const core::AnimationCharacter& character) {
            return main.makeDiaryStore(character);
        };
    }
    if (!diary.isSelectedCharacter) {
        diary.isSelectedCharacter = [](ui::MainCoordinator& main, const core::AnimationCharacter& character) {
            return main.isSelectedCharacter(character.id);
        };
    }
    if (!diary.diaryStatusModel) {
        diary.diaryStatusModel = [](ui::MainCoordinator& main) { return main.diaryStatusModel(); };
    }
    return diary;
}

// Settings: neither flavour configures an update feed, so there is no check
// action and so no updates row. The user store, the audio engine and the
// character controller are the session's.
std::shared_ptr<windowmanagement::AppSurface> settings(const core::AppServices& services) {
    auto desktop = platform::makeDesktopWorkspace();
    settings::SettingsViewModel::Environment environment;
    environment.loginItems = platform::makeXdgLoginItems(desktop);
    environment.workspace = desktop;
    environment.defaults = services.defaults;
    environment.clock = services.clock;
    settings::SettingsSurface::SessionParts parts;
    parts.currentUserStore = [](const ui::MainCoordinator& main) { return main.currentUserStore(); };
    parts.engine = [](const ui::MainCoordinator& main) { return main.audioEngine(); };
    parts.makeCharacterController = [](const ui::MainCoordinator& main) -> std::shared_ptr<const core::CharacterController> {
        // The controller holds the coordinator weakly; making one changes nothing.
        auto controller = const_cast<ui::MainCoordinator&>(main).makeCharacterController();
        if (!controller) return nullptr;
        return std::make_shared<const core::CharacterController>(std::move(*controller));
    };
    return settings::SettingsSurface::make(nullptr, std::move(environment), std::move(parts));
}

}  // namespace appsurfaces

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services,
                                                                            const FeatureSurfaceKit& kit) {
    // Onboarding and composer come first, screen and camera capture before
    // settings, and the in-conversation hints before the power events, once
    // each exists.
    return {
        appsurfaces::sideMenu(services, kit.windows),
        std::make_shared<windowmanagement::CharacterDiarySurface>(appsurfaces::sessionDiary(kit.diary)),
        appsurfaces::settings(services),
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
