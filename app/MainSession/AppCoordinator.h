#pragma once

// The application-wide service graph the window layer builds once: the
// lifecycle monitor, the camera service, the background, theme and music settings,
// the session manager over the rendering engine, the REST client and the
// roster store, the character-agent coordinator and the character-media
// cache; it makes the sign-in view model and each session's main
// coordinator, and opens and closes the character's agent. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "API/SessionCredentials.h"
#include "Analytics/AnalyticsProvider.h"
#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppServices.h"
#include "Core/Agent/AgentSubscription.h"
#include "Core/Config/AppConfig.h"
#include "Core/Media/StillEncoder.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/RenderingEngine.h"
#include "SDK/SessionManager.h"
#include "ScreenCapture/ScreenCaptureSession.h"
#include "UI/GlowMeter.h"
#include "MainSession/MainCoordinator.h"
#include "WarmGlowEffect/WarmGlowIntensity.h"

namespace lumora::core {
class APIClient;
class AppLifecycleMonitor;
class BackgroundSettings;
class CameraService;
class CharacterMusicPreference;
class CharacterStore;
class LoginViewModelType;
class MessageDraftStore;
class SceneLookController;
class ScreenRecordingService;
class ThemeSettings;
}  // namespace lumora::core
namespace lumora::platform {
class ApplicationActivation;
class Workspace;
}  // namespace lumora::platform

namespace lumora::mediacache {
class MediaCache;
}
namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::core {
class AudioBootstrap;
}

namespace lumora::ui {

class AgentCoordinator;
class CharacterMusicSettingsModel;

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
        // The character agent's sockets; none: every agent connection ends at its first attempt.
        core::AgentSubscription::MakeSocket agentSocket;
        // The character-media cache (the composition root passes characterMediaCache()); none: nothing is prefetched.
        std::shared_ptr<mediacache::MediaCache> characterMedia;
        // Makes the cache's image pipeline the process-wide one (the Qt half's
        // installCharacterMediaPipeline); called once, at construction, when both are set.
        std::function<void(const std::shared_ptr<mediacache::MediaCache>&)> installImagePipeline;
        // Unsent composer texts; none: there are none to remove at sign-out.
        std::shared_ptr<core::MessageDraftStore> messageDrafts;
        // The remote configuration's refresh and override reset (the composition root
        // passes RemoteConfig's); none: no refresh to wait for, nothing to reset.
        std::function<concurrencykit::Task<void>()> refreshRemoteConfig;
        std::function<void()> resetRemoteConfigOverrides;
        // The process's audio engine; with it each session gets a call factory
        // (and `makeConversation` must be absent for it to be used).
        std::shared_ptr<audioengine::AudioEngine> audioEngine;
        // The voice connections' socket session and token destinations.
        pipecatconversationprovider::PipecatConversationProvider::Environment voiceConnections;
        // The screen-capture sessions of the screen-recording service; none: the X11 grab of $DISPLAY.
        screencapture::ScreenCaptureSessionFactory screenCaptureSessions;
        // The messenger link of each session: the desktop that opens its links
        // (null: the desktop's own opener), the activation its refreshes follow
        // (the composition root passes the Qt application's; null: none) and
        // the linked-bot cache's folder (empty: the application's support folder).
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::ApplicationActivation> activation;
        std::filesystem::path telegramLinksFolder;
    };
    // The listening glow's level: the warm glow's energy of the processed microphone signal.
    using VoiceGlowMeter = GlowMeter<warmgloweffect::WarmGlowIntensity>;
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
    const std::shared_ptr<core::CharacterMusicPreference>& characterMusicPreference() const noexcept {
        return characterMusicPreference_;
    }
    const std::shared_ptr<CharacterMusicSettingsModel>& characterMusicSettings() const noexcept {
        return characterMusicSettings_;
    }
    const std::shared_ptr<AgentCoordinator>& agentCoordinator() const noexcept { return agentCoordinator_; }
    const std::shared_ptr<mediacache::MediaCache>& characterMedia() const noexcept { return options_.characterMedia; }
    const std::shared_ptr<core::SceneLookController>& sceneLook() const noexcept { return sceneLook_; }
    const std::shared_ptr<sdk::SessionManager>& sessionManager() const noexcept { return sessionManager_; }
    const std::shared_ptr<core::CharacterStore>& characterStore() const noexcept { return characterStore_; }
    const std::shared_ptr<core::ScreenRecordingService>& screenCapturing() const noexcept { return screenCapturing_; }
    const std::shared_ptr<VoiceGlowMeter>& glowMeter() const noexcept { return glowMeter_; }
    // Whether the glow tap is on the audio engine (from the first session to the end of the process).
    bool hasGlowTap() const noexcept { return static_cast<bool>(glowMeterToken_); }

    // A new sign-in view model over the REST client and the roster store;
    // `completion` runs when a sign-in succeeds.
    std::shared_ptr<core::LoginViewModelType> makeLoginViewModel(std::function<void(api::SessionCredentials)> completion);
    // The current session's coordinator when there is one (the arguments are
    // then ignored), else a new one, which starts a new session generation.
    // At sign-out the backend is told (its failure ignored), analytics records
    // the reason, is flushed and forgets the user, the remote overrides, the
    // roster and the drafts go, the character's agent is closed, and
    // `sessionEnded` runs once the ended session's coordinator has shut down;
    // the camera stops beside it.
    std::shared_ptr<MainCoordinator> makeMainCoordinator(api::SessionCredentials credentials, SessionEnded sessionEnded,
                                                         EmailChanged emailChanged);
    const std::shared_ptr<MainCoordinator>& currentMainCoordinator() const noexcept { return currentMain_; }
    // The reason of the last sign-out; none before the first.
    const std::optional<MainCoordinator::SignOutReason>& lastSignOutReason() const noexcept { return lastSignOutReason_; }

    // Selects the character's scene for the agent's reports, connects its
    // agent (also for an id the roster lacks) and prefetches its music and its
    // theme's; `openedCharacter` keeps the pair until closeCharacter.
    void openCharacter(const std::string& userId, const std::string& characterId);
    void closeCharacter();
    const std::optional<std::pair<std::string, std::string>>& openedCharacter() const noexcept { return openedCharacter_; }

    // Replaces the session manager's default launch-configuration provider.
    void setLaunchConfigProvider(std::optional<sdk::SessionManager::DefaultLaunchConfigProvider> provider);
    // Awaits the current session's remote-configuration refresh; at once
    // without a session or once it has finished.
    concurrencykit::Task<void> waitForFeatureFlags();

private:
    std::optional<CallFactory> makeCallFactory(const api::SessionCredentials& credentials) const;
    void attachGlowTap();
    void endSession(MainCoordinator::SignOutReason reason, const api::SessionCredentials& credentials,
                    const SessionEnded& sessionEnded);

    core::AppConfig config_;
    std::set<std::string> builtInCharacterIds_;
    std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine_;
    std::shared_ptr<analytics::AnalyticsProvider> analytics_;
    Options options_;
    std::shared_ptr<core::AppLifecycleMonitor> appLifecycleMonitor_;
    std::shared_ptr<core::CameraService> cameraService_;
    std::shared_ptr<core::ScreenRecordingService> screenCapturing_;
    std::shared_ptr<VoiceGlowMeter> glowMeter_;
    // Detaches the glow tap; empty until the first session.
    std::function<void()> glowMeterToken_;
    std::shared_ptr<core::CharacterStore> characterStore_;
    std::shared_ptr<core::BackgroundSettings> backgroundSettings_;
    std::shared_ptr<core::ThemeSettings> themeSettings_;
    std::shared_ptr<core::CharacterMusicPreference> characterMusicPreference_;
    std::shared_ptr<CharacterMusicSettingsModel> characterMusicSettings_;
    std::shared_ptr<AgentCoordinator> agentCoordinator_;
    std::shared_ptr<core::SceneLookController> sceneLook_;
    std::shared_ptr<sdk::SessionManager> sessionManager_;
    std::shared_ptr<core::APIClient> apiClient_;
    std::shared_ptr<MainCoordinator> currentMain_;
    // The session generation: renewed when a session begins and when it ends,
    // so a sign-out asked for by an ended session does nothing.
    std::string generation_;
    std::optional<concurrencykit::TaskHandle<void>> remoteConfigRefresh_;
    // The backend sign-outs still under way: cancelled at teardown, so no
    // request (with the HTTP session and thread it holds) outlives the
    // process's executors at quit.
    std::vector<concurrencykit::TaskHandle<void>> backendSignOuts_;
    // The character music prefetches still under way: cancelled at teardown
    // for the same reason.
    std::vector<concurrencykit::TaskHandle<void>> prefetches_;
    fernhollowlogger::Logger log_{"AppCoordinator"};
    std::optional<MainCoordinator::SignOutReason> lastSignOutReason_;
    std::optional<std::pair<std::string, std::string>> openedCharacter_;
    // Opens the audio engine at launch and restarts it after failures; after
    // `options_`, which holds the engine.
    std::unique_ptr<core::AudioBootstrap> audioBootstrap_;
};

}  // namespace lumora::ui
