#include "WindowManagement/WindowCoordinator.h"

#include "API/SessionCredentials.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::windowmanagement {

WindowCoordinator::PhaseDecider WindowCoordinator::flagPhaseDecider(std::shared_ptr<platform::UserDefaults> defaults) {
    return [defaults = std::move(defaults)](const api::SessionCredentials& credentials,
                                            const std::shared_ptr<ui::MainCoordinator>& main) {
        const auto key = std::string(kOnboardingCompleteKeyPrefix) + credentials.userId;
        return defaults->boolValue(key) ? AppPhase::sessionActive(main) : AppPhase::sessionPending(main);
    };
}

sdk::DefaultLaunchConfig WindowCoordinator::defaultLaunchConfig(ViewMode mode, bool solidBackgroundActive) {
    return sdk::DefaultLaunchConfig(cameraIndex(mode), static_cast<float>(backgroundAlpha(mode)),
                                    sdk::BackgroundsConfig::sceneIndex(solidBackgroundActive ? 1 : 0));
}

}  // namespace lumora::windowmanagement
