#include "WindowManagement/WindowCoordinator.h"

#include <cxxabi.h>

#include <cstdlib>

#include "API/SessionCredentials.h"
#include "Core/App/FatalError.h"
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

std::shared_ptr<WindowCoordinator> WindowCoordinator::make(std::vector<std::shared_ptr<AppSurface>> surfaces) {
    auto coordinator = std::make_shared<WindowCoordinator>(Private{}, std::move(surfaces));
    for (const auto& surface : coordinator->surfaces_) surface->attach(coordinator);
    return coordinator;
}

WindowCoordinator::WindowCoordinator(Private, std::vector<std::shared_ptr<AppSurface>> surfaces)
    : surfaces_(std::move(surfaces)) {
    std::erase(surfaces_, nullptr);
}

void WindowCoordinator::missingSurface(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    core::fatalError("WindowCoordinator: no surface of type " + name + " is registered");
}

}  // namespace lumora::windowmanagement
