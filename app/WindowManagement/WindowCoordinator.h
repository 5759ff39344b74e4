#pragma once

// The single owner of the window layer: it builds the app coordinator, the
// root view model and the camera view models, derives the application phase,
// applies it to the character window and to every surface in list order,
// keeps the active conversation bound, suspends and resumes the session,
// switches characters and finds surfaces by type. Main thread only; its tasks
// run on the main executor, hold it weakly and check it after every await.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingContracts/RenderingEvent.h"
#include "SDK/LaunchConfiguration.h"
#include "MainSession/AppCoordinator.h"
#include "MainSession/CameraViewModels.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/AppPhase.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/CharacterLoadingSurface.h"
#include "WindowManagement/FullscreenToggleSurface.h"
#include "WindowManagement/PinnedWindows.h"
#include "WindowManagement/ResizeSurface.h"
#include "WindowManagement/StatusItemSurface.h"
#include "WindowManagement/StoreReviewSurface.h"
#include "WindowManagement/ViewMode.h"
#include "WindowManagement/WindowEvents.h"

namespace lumora::api {
struct SessionCredentials;
}
namespace lumora::core {
class BackgroundSettings;
class CameraService;
class CharacterMusicPreference;
class RootViewModel;
class ThemeSettings;
}  // namespace lumora::core
namespace lumora::hotkeys {
class HotkeyBindings;
class HotkeyRecordingService;
}
namespace lumora::macosrendering {
class MacOSRenderingEngine;
}
namespace lumora::platform {
class UserDefaults;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::windowmanagement {

inline constexpr std::string_view kOnboardingCompleteKeyPrefix = "onboardingComplete.";

class WindowCoordinator : public std::enable_shared_from_this<WindowCoordinator> {
    struct Private {};

public:
    using AppPhase = windowmanagement::AppPhase;
    using SignOutReason = ui::MainCoordinator::SignOutReason;
    // Chooses between sessionPending and sessionActive for a new session.
    using PhaseDecider =
        std::function<AppPhase(const api::SessionCredentials&, const std::shared_ptr<ui::MainCoordinator>&)>;

    struct Parameters {
        std::shared_ptr<macosrendering::MacOSRenderingEngine> renderingEngine;
        // Passed on to the app coordinator.
        std::set<std::string> builtInCharacterIds;
        // The scene shown while no session is active; none leaves the engine's preview alone.
        std::optional<std::string> previewCharacterSceneId;
        std::shared_ptr<windowsystem::ManagedWindow> characterWindow;
        PhaseDecider phaseDecider;
        // Fixed from here on; nulls are dropped.
        std::vector<std::shared_ptr<AppSurface>> surfaces;
        // The app coordinator's remaining parameters (the process-wide services among them).
        ui::AppCoordinator::Options app;
        // For the drag link of linkCharacterWindow; none: clicks on the linked
        // character window are not turned into drags.
        std::shared_ptr<WindowEventMonitors> eventMonitors;
    };

    // What the window layer's own surfaces are made with; the widgets bring
    // the panels, a process without a display leaves them out.
    struct BuiltInSurfaceKit {
        // None: the process's store.
        std::shared_ptr<hotkeys::HotkeyBindings> bindings;
        std::shared_ptr<WindowEventMonitors> eventMonitors;
        ResizeHandleFactory resizeHandles;
        FullscreenOverlayFactory fullscreenOverlay;
        StatusItemKit statusItem;
        CharacterLoadingHostFactory loadingOverlay;
        StoreReviewHostFactory storeReviewHost;
    };
    // The window layer's own surfaces, in their order: the shortcut registry,
    // the resize, view-mode and full-screen toggle surfaces, the status item,
    // the character loading and input surfaces, and the store review surface
    // in App Store builds only.
    static std::vector<std::shared_ptr<AppSurface>> builtInSurfaces(BuiltInSurfaceKit kit);

    // sessionActive when `defaults` hold true for "onboardingComplete." and
    // the user id, else sessionPending; until the onboarding surface brings
    // its own decider.
    static PhaseDecider flagPhaseDecider(std::shared_ptr<platform::UserDefaults> defaults);

    // The scene set-up of a character load in `mode`: the mode's camera and
    // background alpha, the scene background by index (1 while the solid
    // background is active, else 0), no cloth and no hair.
    static sdk::DefaultLaunchConfig defaultLaunchConfig(ViewMode mode, bool solidBackgroundActive);

    // Builds the service graph, then attaches every surface in list order.
    static std::shared_ptr<WindowCoordinator> make(Parameters parameters);
    WindowCoordinator(Private, Parameters parameters);
    ~WindowCoordinator();
    WindowCoordinator(const WindowCoordinator&) = delete;
    WindowCoordinator& operator=(const WindowCoordinator&) = delete;

    // Lifecycle: once each.
    // Installs the launch configuration, starts the camera view models, every
    // surface and the hotkey recorder, binds the view-mode and full-screen
    // toggle surfaces to the character window, then (on the main executor)
    // awaits the root view model's start and evaluates the first phase.
    void start();
    // Unbinds, stops every surface, empties the bottom overlay stack, leaves
    // the phase idle without applying it.
    void shutdown();

    // The first-run flow takes the character window along in `other`: the
    // view mode locks it to `frame` and a press on it drags `other`. Again
    // releases the first link.
    void linkCharacterWindow(const std::shared_ptr<windowsystem::ManagedWindow>& other, const windowsystem::Rect& frame);
    // Nothing without a link.
    void unlinkCharacterWindow();
    bool isCharacterWindowLinked() const noexcept { return characterLink_ != nullptr; }
    BottomOverlayStack& bottomOverlayStack() noexcept { return bottomOverlayStack_; }

    // Observable state. Observers hear every set of the phase and of the
    // character link, and real changes of the rest.
    const AppPhase& phase() const noexcept { return phase_; }
    bool isSessionSuspended() const noexcept { return isSessionSuspended_; }
    bool isReloadingCharacter() const noexcept { return isReloadingCharacter_; }
    const std::optional<core::AnimationCharacter>& reloadingCharacter() const noexcept { return reloadingCharacter_; }
    bool resumeRequestedDuringReload() const noexcept { return resumeRequestedDuringReload_; }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // Phase changes.
    // Stores and applies `phase` (the first-run flow's move to sessionActive).
    void setPhase(AppPhase phase);
    // Signs the root view model in, then evaluates the phase.
    void completeLogin(api::SessionCredentials credentials);
    // With a session: every surface hears sessionWillEnd(loggedOut), then the
    // session signs out and its end re-evaluates. Without: log out and evaluate.
    void signOut(SignOutReason reason);
    // Only while sessionActive: deletes the account, and only once the
    // deletion has succeeded tells every surface sessionWillEnd(accountDeleted);
    // a failed deletion is rethrown with nobody told.
    concurrencykit::Task<void> deleteAccount();

    // Session suspension (screen lock, sleep) and the switch of character.
    concurrencykit::Task<void> suspendSession();
    concurrencykit::Task<void> resumeSession();
    concurrencykit::Task<void> reloadCharacter(core::AnimationCharacter character,
                                               analytics::AnalyticsInteractionSource source);

    // Surfaces.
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

    // The objects surfaces read.
    const std::shared_ptr<ui::AppCoordinator>& appCoordinator() const noexcept { return appCoordinator_; }
    const std::shared_ptr<core::RootViewModel>& rootViewModel() const noexcept { return rootViewModel_; }
    const std::shared_ptr<macosrendering::MacOSRenderingEngine>& renderingEngine() const noexcept { return renderingEngine_; }
    const std::shared_ptr<windowsystem::ManagedWindow>& characterWindow() const noexcept { return characterWindow_; }
    // The window of the status item's button: none on Linux, where the tray
    // draws the item in a window of its own that we never see.
    std::shared_ptr<windowsystem::ManagedWindow> statusItemWindow() const noexcept { return nullptr; }
    const std::shared_ptr<ui::CameraViewModel>& cameraCaptureViewModel() const noexcept { return cameraCaptureViewModel_; }
    const std::shared_ptr<ui::CameraDevicesViewModel>& cameraDevicesViewModel() const noexcept { return cameraDevicesViewModel_; }
    const std::shared_ptr<hotkeys::HotkeyRecordingService>& hotkeyRecorder() const noexcept { return hotkeyRecorder_; }

    // Forwarders.
    void appendSpeechAudio(const std::string& id, const std::vector<float>& samples);
    void completeSpeech(const std::string& id);
    void interruptInference();
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> renderingEvents();
    concurrencykit::Task<void> waitForFeatureFlags();
    const std::shared_ptr<core::BackgroundSettings>& backgroundSettings() const;
    const std::shared_ptr<core::ThemeSettings>& themeSettings() const;
    const std::shared_ptr<ui::CharacterMusicSettingsModel>& characterMusicSettings() const;
    const std::shared_ptr<core::CameraService>& cameraService() const;
    // The selected character's title during a session; "" otherwise.
    std::string activeCharacterTitle() const;
    // Ends the application after the current main-loop turn.
    void quitApplication();

    // The default launch configuration the session manager gets now.
    sdk::DefaultLaunchConfig currentLaunchConfig() const;

private:
    [[noreturn]] static void missingSurface(const std::type_info& type);

    void evaluatePhase();
    void storePhase(AppPhase phase);
    void applyPhase();
    void followSelectedCharacter(const std::shared_ptr<ui::MainCoordinator>& main);
    void setSessionSuspended(bool value);
    void setReloading(bool value);
    void setReloadingCharacter(std::optional<core::AnimationCharacter> character);
    void setResumeRequestedDuringReload(bool value);

    // Conversation binding.
    void unbindConversation();
    void bindConversation(const std::shared_ptr<ui::MainCoordinator>& main);
    void bindSurfaces(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main);
    bool canBind(const std::shared_ptr<ui::MainCoordinator>& main) const;
    bool isSessionActive(const std::shared_ptr<ui::MainCoordinator>& main) const;
    static concurrencykit::Task<void> fetchComposition(std::weak_ptr<WindowCoordinator> weak,
                                                       std::weak_ptr<ui::MainCoordinator> weakMain,
                                                       std::uint64_t generation);

    // Character reload.
    using ReloadingSurfaces = std::vector<std::shared_ptr<CharacterReloadingSurface>>;
    static concurrencykit::Task<bool> switchCharacter(std::weak_ptr<WindowCoordinator> weak, core::AnimationCharacter character,
                                                      std::shared_ptr<ui::MainCoordinator> main, ReloadingSurfaces surfaces);
    static concurrencykit::Task<bool> awaitSelectionOutcome(std::weak_ptr<WindowCoordinator> weak,
                                                            core::AnimationCharacter character,
                                                            std::shared_ptr<ui::MainCoordinator> main);
    void finishReload();

    concurrencykit::SpawnOptions taskOptions(std::string name) const;
    template <class T>
    std::vector<std::shared_ptr<T>> adopters() const {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& each : surfaces_) {
            if (auto adopter = std::dynamic_pointer_cast<T>(each)) found.push_back(std::move(adopter));
        }
        return found;
    }

    AppPhase phase_;
    bool isSessionSuspended_ = false;
    bool isReloadingCharacter_ = false;
    std::optional<core::AnimationCharacter> reloadingCharacter_;
    bool resumeRequestedDuringReload_ = false;
    std::shared_ptr<core::RootViewModel> rootViewModel_;
    std::optional<concurrencykit::ChangeObservers::Token> rootToken_;
    std::shared_ptr<ui::AppCoordinator> appCoordinator_;
    PhaseDecider phaseDecider_;
    std::shared_ptr<hotkeys::HotkeyRecordingService> hotkeyRecorder_;
    std::optional<std::string> previewCharacterSceneId_;
    std::vector<std::shared_ptr<AppSurface>> surfaces_;
    std::weak_ptr<ui::MainCoordinator> conversationMain_;
    std::optional<ui::ConversationComposition> conversationComposition_;
    std::optional<concurrencykit::TaskHandle<void>> conversationBindingTask_;
    std::uint64_t conversationBindingGeneration_ = 0;
    std::shared_ptr<macosrendering::MacOSRenderingEngine> renderingEngine_;
    std::shared_ptr<windowsystem::ManagedWindow> characterWindow_;
    std::shared_ptr<ui::CameraViewModel> cameraCaptureViewModel_;
    std::shared_ptr<ui::CameraDevicesViewModel> cameraDevicesViewModel_;

    // The selected character's following: one per session, ended by a new generation.
    std::uint64_t characterFollowGeneration_ = 0;
    std::weak_ptr<ui::MainCoordinator> followedMain_;
    std::optional<concurrencykit::ChangeObservers::Token> characterFollowToken_;

    BottomOverlayStack bottomOverlayStack_;
    std::shared_ptr<WindowEventMonitors> eventMonitors_;
    std::unique_ptr<WindowDragLink> characterLink_;

    concurrencykit::ChangeObservers observers_;
    fernhollowlogger::Logger log_{"WindowCoordinator"};
};

}  // namespace lumora::windowmanagement
