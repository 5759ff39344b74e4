#pragma once

// The application-wide service graph the window layer builds once: the
// lifecycle monitor, the camera service, the background, theme and music settings,
// the session manager over the rendering engine, the REST client and the
// roster store; it makes the sign-in view model and each session's main
// coordinator. Main thread only.
//
// What is here is what the window layer uses; the main window's
// coordinators add the rest of the graph.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "API/SessionCredentials.h"
#include "Analytics/AnalyticsProvider.h"
#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/Task.h"
#include "Core/App/AppServices.h"
#include "Core/Config/AppConfig.h"
#include "Core/Media/StillEncoder.h"
#include "RenderingContracts/RenderingEngine.h"
#include "SDK/SessionManager.h"
#include "UI/Main/MainCoordinator.h"

namespace lumora::core {
class APIClient;
class AppLifecycleMonitor;
class BackgroundSettings;
class CameraService;
class CharacterMusicPreference;
class CharacterStore;
class LoginViewModelType;
class ThemeSettings;
}  // namespace lumora::core

namespace lumora::ui {

class AppCoordinator : public std::enable_shared_from_this<AppCoordinator> {
    struct Private {};

public:
    // The parameters past the first four.
    struct Options {
        core::AppServices services;
        // The camera the camera service drives; null: the system's cameras
        // (the medium preset, output mirrored).
        std::shared_ptr<camera::CameraEngine> cameraEngine;
        // Encodes the camera's stills; none keeps no stills.
        core::StillEncoder stillEncoder;
        // Builds a session's conversations; absent: none can be built yet.
        MainCoordinator::ConversationFactory makeConversation;
        // The REST client; null: one over the configuration's address and the process-wide HTTP session.
        std::shared_ptr<core::APIClient> apiClient;
        sdk::SessionManager::Options sessionManager;
    };
    using SessionEnded = std::function<void()>;
    using EmailChanged = std::function<void(std::optional<std::string>)>;

    static std::shared_ptr<AppCoordinator> make(core::AppConfig config, std::set<std::string> builtInCharacterIds,
                                                std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine,
                                                std::shared_ptr<analytics::AnalyticsProvider> analytics, Options options);
    AppCoordinator(Private, core::AppConfig config, std::set<std::string> builtInCharacterIds,
                   std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine,
                   std::shared_ptr<analytics::AnalyticsProvider> analytics, Options options);
    ~AppCoordinator();

    const core::AppServices& services() const noexcept { return options_.services; }
    const std::set<std::string>& builtInCharacterIds() const noexcept { return builtInCharacterIds_; }
    const std::shared_ptr<core::AppLifecycleMonitor>& appLifecycleMonitor() const noexcept { return appLifecycleMonitor_; }
    const std::shared_ptr<core::CameraService>& cameraService() const noexcept { return cameraService_; }
    const std::shared_ptr<core::BackgroundSettings>& backgroundSettings() const noexcept { return backgroundSettings_; }
    const std::shared_ptr<core::ThemeSettings>& themeSettings() const noexcept { return themeSettings_; }
    const std::shared_ptr<core::CharacterMusicPreference>& characterMusicSettings() const noexcept { return characterMusicSettings_; }
    const std::shared_ptr<sdk::SessionManager>& sessionManager() const noexcept { return sessionManager_; }
    const std::shared_ptr<core::CharacterStore>& characterStore() const noexcept { return characterStore_; }

    // A new sign-in view model over the REST client and the roster store;
    // `completion` runs when a sign-in succeeds.
    std::shared_ptr<core::LoginViewModelType> makeLoginViewModel(std::function<void(api::SessionCredentials)> completion);
    // The current session's coordinator when there is one, else a new one.
    // `sessionEnded` runs once the sign-out reason is recorded and the
    // session's services are reset.
    std::shared_ptr<MainCoordinator> makeMainCoordinator(api::SessionCredentials credentials, SessionEnded sessionEnded,
                                                         EmailChanged emailChanged);
    const std::shared_ptr<MainCoordinator>& currentMainCoordinator() const noexcept { return currentMain_; }
    // The reason of the last sign-out; none before the first.
    const std::optional<MainCoordinator::SignOutReason>& lastSignOutReason() const noexcept { return lastSignOutReason_; }

    // The character the session talks to, by user and character id; none after closeCharacter.
    void openCharacter(const std::string& userId, const std::string& characterId);
    void closeCharacter();
    const std::optional<std::pair<std::string, std::string>>& openedCharacter() const noexcept { return openedCharacter_; }

    // Replaces the session manager's default launch-configuration provider.
    void setLaunchConfigProvider(std::optional<sdk::SessionManager::DefaultLaunchConfigProvider> provider);
    // Awaits the pending remote-configuration refresh, if any.
    concurrencykit::Task<void> waitForFeatureFlags();

private:
    void endSession(MainCoordinator::SignOutReason reason, const SessionEnded& sessionEnded);

    core::AppConfig config_;
    std::set<std::string> builtInCharacterIds_;
    std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine_;
    std::shared_ptr<analytics::AnalyticsProvider> analytics_;
    Options options_;
    std::shared_ptr<core::AppLifecycleMonitor> appLifecycleMonitor_;
    std::shared_ptr<core::CameraService> cameraService_;
    std::shared_ptr<core::CharacterStore> characterStore_;
    std::shared_ptr<core::BackgroundSettings> backgroundSettings_;
    std::shared_ptr<core::ThemeSettings> themeSettings_;
    std::shared_ptr<core::CharacterMusicPreference> characterMusicSettings_;
    std::shared_ptr<sdk::SessionManager> sessionManager_;
    std::shared_ptr<core::APIClient> apiClient_;
    std::shared_ptr<MainCoordinator> currentMain_;
    std::optional<MainCoordinator::SignOutReason> lastSignOutReason_;
    std::optional<std::pair<std::string, std::string>> openedCharacter_;
};

}  // namespace lumora::ui
