#pragma once

// The one list of the feature surfaces that the composition root appends to
// the window layer's built-in ones, in the order of every notification, and
// the one list of the application's titled windows.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"

namespace lumora::core {
struct AppServices;
}
namespace lumora::platform {
class FileChooser;
class PowerEvents;
}
namespace lumora::windowmanagement {
class AppSurface;
}
namespace lumora::settings {
class AppUpdateEvents;
}

namespace lumora::app {

// What the feature surfaces are made with beyond the services.
struct FeatureSurfaceKit {
    // The session's diary (store, selection, status), for the diary surface.
    windowmanagement::SessionDiary diary;
    // The widgets' panel; none: no connection status is shown.
    windowmanagement::ConnectionStatusPanelFactory connectionStatusPanels;
    // Sleep, wake and the lock; none: the session is never suspended for them.
    std::shared_ptr<platform::PowerEvents> powerEvents;
    // The updater's user-initiated check, for the settings; none: no updater.
    std::function<void()> checkForUpdates;
    // The updater's results, for the settings' updates row.
    std::shared_ptr<settings::AppUpdateEvents> updateEvents;
    // The application's titled windows, which the side menu opens; none: it opens none.
    std::weak_ptr<windowmanagement::AppWindows> windows;
    // The desktop's file chooser for the composer; none: Qt's dialog only.
    std::shared_ptr<platform::FileChooser> fileChooser;
};

// Onboarding, composer, side menu, diary, screen capture, camera capture,
// settings, connection status, in-conversation hints and power events, in
// that order, each once its feature exists.
std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services,
                                                                            const FeatureSurfaceKit& kit = {});

// The titled windows' factories by id, in the scene list's order: settings,
// diary, onboarding, each once its feature exists. Null factories are left out.
struct AppWindowKit {
    windowmanagement::AppWindowFactory diary;
    // settings::settingsScene(...), titled "macos_window__settings" by the composition.
    windowmanagement::AppWindowFactory settings;
    // The onboarding scene's (`onboarding::OnboardingScene::factory`).
    windowmanagement::AppWindowFactory onboarding;
};
std::vector<std::pair<std::string, windowmanagement::AppWindowFactory>> appWindows(const AppWindowKit& kit);

}  // namespace lumora::app
