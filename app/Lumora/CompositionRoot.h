#pragma once

// The composition root: the process-wide services made once, and the window
// coordinator over the window layer's built-in surfaces followed by the
// feature surfaces, in that order (the order every surface is attached,
// started and stopped in).

#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <set>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/App/AppServices.h"
#include "Lumora/AppSurfaces.h"
#include "MainSession/AppCoordinator.h"

namespace lumora::core {
class AppLifecycleMonitor;
class RemoteInferenceModelsRepository;
}
namespace lumora::macosrendering {
class MacOSRenderingEngine;
}
namespace lumora::renderinghost {
class CharacterWindow;
}
namespace lumora::onboarding {
class OnboardingScene;
struct SignInViewDependencies;
}
namespace lumora::platform {
class OpenedURLs;
class Workspace;
}
namespace lumora::core {
struct AppConfig;
}
namespace lumora::windowmanagement {
class WindowCoordinator;
class WindowEventMonitors;
}

namespace lumora::app {

struct CompositionRoot {
    // What the whole process shares: made once by `processServices` (or by
    // a test), then handed to the coordinator.
    struct Services {
        core::AppServices services;
        // The rest of the app coordinator's options: the audio engine, the
        // voice connections' socket session and token policy, the desktop
        // that opens links and the application's activation.
        ui::AppCoordinator::Options app;
        std::shared_ptr<windowmanagement::WindowEventMonitors> eventMonitors;
        // The feature surfaces' own parts (the diary's rules, the connection
        // status panel, the power events).
        FeatureSurfaceKit features;
        // Whether the widgets' panels, tray item and overlays are made: not
        // in a process without a display.
        bool withWidgets = true;
    };

    // The character whose scene shows while no session is active: one of
    // the built-in characters.
    static constexpr const char* previewCharacterSceneId = "asset-ivy";
    // The built-in characters: the assets this build's renderer ships with.
    static std::set<std::string> builtInCharacterIds();

    // The process's services: the keyring of the Secret Service (none: one
    // warning, nothing kept), the standard defaults, the system clock, the
    // desktop's opener, the automatic audio engine (PipeWire, else silence),
    // the voice sockets under the configuration's token policy, the agent
    // channel's sockets and the unsent drafts in the application's data
    // folder. `quit` is the application delegate's deferred quit.
    static Services processServices(std::function<void()> quit);
    // The agent channel's socket: on the process's web-socket session, a
    // 60 s opening time-out and a protocol ping every 20 s.
    static std::shared_ptr<websocket::WebSocket> agentSocket(const std::string& url);

    // The coordinator over `engine` and `characterWindow` (which outlives it).
    // `checkForUpdates` none: no update check is offered.
    static std::shared_ptr<windowmanagement::WindowCoordinator> makeWindowCoordinator(
        std::shared_ptr<macosrendering::MacOSRenderingEngine> engine, renderinghost::CharacterWindow& characterWindow,
        std::function<void()> checkForUpdates, Services services);

    // The titled windows over the coordinator's surfaces, each with its
    // title from the application's table: the settings window with the
    // preferences and companion panes, the diary showing the diary screen of
    // the surface's presentation, and the onboarding window of `onboarding`
    // (none: no onboarding window).
    static AppWindowKit appWindowKit(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator,
                                     const onboarding::OnboardingScene* onboarding = nullptr);
    // The onboarding window's scene over the coordinator's onboarding surface
    // (an empty window that never shows without one). It opens and closes the
    // window as the surface asks once `present` is called, for as long as it lives.
    static std::unique_ptr<onboarding::OnboardingScene> onboardingScene(
        const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator);
    // Declares the titled windows of `kit` in `windows`.
    static void declareAppWindows(windowmanagement::AppWindows& windows, const AppWindowKit& kit);
    // The registry of the titled windows, declared from `kit`.
    static std::shared_ptr<windowmanagement::AppWindows> makeAppWindows(const AppWindowKit& kit);

    // The sign-in step's dependencies for `config`: the browser sign-in over
    // `desktop` and the links this process is handed (`openedURLs`), the
    // installed-app Google client (its loopback redirect on 127.0.0.1,
    // configured from the config's client id and provider endpoints) and the
    // legal links.
    static onboarding::SignInViewDependencies signInViewDependencies(const core::AppConfig& config,
                                                                     std::shared_ptr<platform::Workspace> desktop,
                                                                     std::shared_ptr<platform::OpenedURLs> openedURLs);
    // The onboarding steps' views, once at start-up before any step shows,
    // over the build's configuration and the desktop; the Google client
    // becomes the process's shared one.
    static void registerOnboardingViews(std::shared_ptr<platform::OpenedURLs> openedURLs);

    // The on-device model store, only when the build names one
    // ("LMInferenceModelsVersion", "LMInferenceModelsBaseURL") and its
    // manifest "inference-models.json" lies beside the executable; none otherwise.
    static std::shared_ptr<core::RemoteInferenceModelsRepository> makeModelRepository();

    // Activates the repository while the application is in the foreground
    // and deactivates it in the background, from now until it goes.
    class ModelRepositoryActivation {
    public:
        ModelRepositoryActivation(std::shared_ptr<core::RemoteInferenceModelsRepository> repository,
                                  std::shared_ptr<core::AppLifecycleMonitor> monitor);
        ~ModelRepositoryActivation();
        ModelRepositoryActivation(const ModelRepositoryActivation&) = delete;
        ModelRepositoryActivation& operator=(const ModelRepositoryActivation&) = delete;

    private:
        void follow();
        std::shared_ptr<core::RemoteInferenceModelsRepository> repository_;
        std::shared_ptr<core::AppLifecycleMonitor> monitor_;
        std::optional<concurrencykit::ChangeObservers::Token> token_;
        std::optional<bool> active_;
    };
};

}  // namespace lumora::app
