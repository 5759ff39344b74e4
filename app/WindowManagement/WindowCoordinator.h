#pragma once

// The single owner of the window layer: it derives the application phase,
// applies it to the character window and to every surface in list order,
// keeps the active conversation bound, switches characters and finds
// surfaces by type. Main thread only.
//
// What is here so far: construction over the surface list with the lookup
// by type or interface, the phase decider's form with the interim decider,
// and the launch configuration the renderer gets for a view mode.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "SDK/LaunchConfiguration.h"
#include "WindowManagement/AppPhase.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/ViewMode.h"

namespace lumora::api {
struct SessionCredentials;
}
namespace lumora::platform {
class UserDefaults;
}

namespace lumora::windowmanagement {

inline constexpr std::string_view kOnboardingCompleteKeyPrefix = "onboardingComplete.";

class WindowCoordinator : public std::enable_shared_from_this<WindowCoordinator> {
    struct Private {};

public:
    using AppPhase = windowmanagement::AppPhase;
    // Chooses between sessionPending and sessionActive for a new session.
    using PhaseDecider =
        std::function<AppPhase(const api::SessionCredentials&, const std::shared_ptr<ui::MainCoordinator>&)>;

    // sessionActive when `defaults` hold true for "onboardingComplete." and
    // the user id, else sessionPending; until the onboarding surface brings
    // its own decider.
    static PhaseDecider flagPhaseDecider(std::shared_ptr<platform::UserDefaults> defaults);

    // The scene set-up of a character load in `mode`: the mode's camera and
    // background alpha, the scene background by index (1 while the solid
    // background is active, else 0), no cloth and no hair.
    static sdk::DefaultLaunchConfig defaultLaunchConfig(ViewMode mode, bool solidBackgroundActive);

    // Attaches every surface, in list order. The list is fixed from here on.
    static std::shared_ptr<WindowCoordinator> make(std::vector<std::shared_ptr<AppSurface>> surfaces);
    WindowCoordinator(Private, std::vector<std::shared_ptr<AppSurface>> surfaces);

    const std::vector<std::shared_ptr<AppSurface>>& surfaces() const noexcept { return surfaces_; }

    // The first surface of the list that is a T (a type or an interface).
    template <class T>
    std::shared_ptr<T> surface() const {
        for (const auto& each : surfaces_) {
            if (auto found = std::dynamic_pointer_cast<T>(each)) return found;
        }
        return nullptr;
    }
    // For surfaces that are always registered: none is a broken build and
    // stops the process, in every build.
    template <class T>
    std::shared_ptr<T> requireSurface() const {
        if (auto found = surface<T>()) return found;
        missingSurface(typeid(T));
    }

private:
    [[noreturn]] static void missingSurface(const std::type_info& type);

    std::vector<std::shared_ptr<AppSurface>> surfaces_;
};

}  // namespace lumora::windowmanagement
