#include "Lumora/AppSurfaces.h"

#include "CharacterDiary/DiaryFeature.h"
#include "Composer/widgets/CameraCaptureSurface.h"
#include "Composer/widgets/ComposerSurface.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "ConversationOnboarding/ConversationOnboardingSurface.h"
#include "ConversationOnboarding/widgets/ConversationOnboardingWidgets.h"
#include "Core/App/AppServices.h"
#include "Core/Characters/CharacterService.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "LoginItems/LoginItems.h"
#include "Lumora/SessionDiary.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "ScreenshotKit/portal/PortalScreenshotSession.h"
#include "ScreenshotKit/widgets/CaptureOverlayWindow.h"
#include "Settings/SettingsSurface.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "MainSession/MainCoordinator.h"
#include "UI/widgets/ScreenRecordingAlert.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"
#include "WindowManagement/PowerEventSurface.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "WindowSystem/DesktopSession.h"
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
    kit.diaryStatusModel = [](ui::MainCoordinator& main) { return SessionDiary::of(main)->statusModel(); };
    return sidemenu::SideMenuSurface::make(std::move(kit));
}

// The diary surface asks the session's diary and coordinator, unless the
// caller gave its own rules.
windowmanagement::SessionDiary sessionDiary(windowmanagement::SessionDiary diary) {
    if (!diary.makeDiaryStore) {
        diary.makeDiaryStore = [](ui::MainCoordinator& main, const core::AnimationCharacter& character) {
            return SessionDiary::of(main)->makeStore(character);
        };
    }
    if (!diary.isSelectedCharacter) {
        diary.isSelectedCharacter = [](ui::MainCoordinator& main, const core::AnimationCharacter& character) {
            return main.isSelectedCharacter(character.id);
        };
    }
    if (!diary.observeDiaryStatus) {
        diary.observeDiaryStatus = [](ui::MainCoordinator& main, const std::string& characterId) {
            return SessionDiary::of(main)->statusModel()->observe(characterId);
        };
    }
    return diary;
}

// Settings: the updates row only with an updater's check. The user store,
// the audio engine and the character controller are the session's.
std::shared_ptr<windowmanagement::AppSurface> settings(const core::AppServices& services,
                                                       std::function<void()> checkForUpdates,
                                                       std::shared_ptr<settings::AppUpdateEvents> updateEvents) {
    auto desktop = platform::makeDesktopWorkspace();
    settings::SettingsViewModel::Environment environment;
    environment.loginItems = platform::makeXdgLoginItems(desktop);
    environment.workspace = desktop;
    environment.defaults = services.defaults;
    environment.clock = services.clock;
    environment.updateEvents = std::move(updateEvents);
    settings::SettingsSurface::SessionParts parts;
    parts.currentUserStore = [](const ui::MainCoordinator& main) { return main.currentUserStore(); };
    parts.engine = [](const ui::MainCoordinator& main) { return main.audioEngine(); };
    parts.makeCharacterController = [](const ui::MainCoordinator& main) -> std::shared_ptr<const core::CharacterController> {
        auto controller = main.makeCharacterController();
        if (!controller) return nullptr;
        return std::make_shared<const core::CharacterController>(std::move(*controller));
    };
    return settings::SettingsSurface::make(std::move(checkForUpdates), std::move(environment), std::move(parts));
}

// Screen capture: the X11 overlay's sessions (the desktop's screen cast on
// Wayland) behind the screen-recording
// gate (over the permissions kept in the services' defaults and the
// process-wide analytics, alerts in a message box); the surface logs its own
// region selections through the same analytics.
std::shared_ptr<windowmanagement::AppSurface> screenCapture(const core::AppServices& services) {
    auto permissions = std::make_shared<screencapture::ScreenCapturePermissions>();
    permissions->defaults = services.defaults;
    auto analytics = std::make_shared<screencapture::ScreenCaptureAnalyticsProvider>();
    ui::ScreenRecordingAccess access{permissions, analytics, std::make_shared<ui::MessageBoxScreenRecordingAlerts>()};
    // On Wayland the X server sees only its own windows: the desktop's screen cast gives the picture.
    std::shared_ptr<screenshotkit::ScreenshotSessionFactory> sessions =
        platform::isWaylandSession() ? std::make_shared<screenshotkit::PortalScreenshotSessionFactory>(services.defaults)
                                     : screenshotkit::makeX11ScreenshotSessionFactory();
    return std::make_shared<composer::ScreenCaptureSurface>(std::move(sessions), std::move(access), analytics);
}

// The first-run flow over the services' defaults and clock; the composition
// root hands the window coordinator its phase decider.
std::shared_ptr<windowmanagement::AppSurface> onboarding(const core::AppServices& services) {
    onboarding::OnboardingSurface::Environment environment;
    environment.defaults = services.defaults;
    environment.clock = services.clock;
    environment.findWindow = onboarding::findShownWindow;
    return onboarding::OnboardingSurface::make(std::move(environment));
}

// The in-conversation hints: the head pill and the memory card from the
// widgets, the launch counts in the application's defaults.
std::shared_ptr<windowmanagement::AppSurface> conversationOnboarding(const core::AppServices& services) {
    conversationonboarding::ConversationOnboardingSurface::Kit kit;
    kit.headPill = std::make_unique<conversationonboarding::OnboardingHeadPillPanel>();
    kit.memoryCard = std::make_unique<conversationonboarding::OnboardingMemoryCardPanel>();
    kit.defaults = services.defaults;
    return conversationonboarding::ConversationOnboardingSurface::make(std::move(kit));
}

}  // namespace appsurfaces

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services,
                                                                            const FeatureSurfaceKit& kit) {
    // In the window layer's order: onboarding first, then the composer, the
    // side menu, the diary, screen and camera capture, settings, the
    // connection status, the in-conversation hints and the power events.
    return {
        appsurfaces::onboarding(services),
        composer::ComposerSurface::make({.clock = services.clock, .fileChooser = kit.fileChooser}),
        appsurfaces::sideMenu(services, kit.windows),
        std::make_shared<windowmanagement::CharacterDiarySurface>(appsurfaces::sessionDiary(kit.diary)),
        appsurfaces::screenCapture(services),
        std::make_shared<composer::CameraCaptureSurface>(),
        appsurfaces::settings(services, kit.checkForUpdates, kit.updateEvents),
        std::make_shared<windowmanagement::ConnectionStatusSurface>(kit.connectionStatusPanels),
        appsurfaces::conversationOnboarding(services),
        std::make_shared<windowmanagement::PowerEventSurface>(kit.powerEvents, windowmanagement::PowerEventSurface::kResumeDelay),
    };
}

std::vector<std::pair<std::string, windowmanagement::AppWindowFactory>> appWindows(const AppWindowKit& kit) {
    std::vector<std::pair<std::string, windowmanagement::AppWindowFactory>> windows;
    if (kit.settings) windows.emplace_back(std::string(windowmanagement::AppWindowID::settings), kit.settings);
    if (kit.diary) windows.emplace_back(std::string(windowmanagement::AppWindowID::diary), kit.diary);
    if (kit.onboarding) windows.emplace_back(std::string(windowmanagement::AppWindowID::onboarding), kit.onboarding);
    return windows;
}

}  // namespace lumora::app
