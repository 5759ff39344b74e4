/*
 * Wires the application together from its parts. processServices fills a Services value,
 * makeWindowCoordinator takes that value apart to build the surfaces and the coordinator, and
 * appWindowKit then looks surfaces up in the coordinator to make the window factories that
 * makeAppWindows declares. An onboarding scene has to exist before appWindowKit, which takes a
 * pointer to it. The sign-in views and the model repository are made apart from this chain,
 * straight from the build's configuration.
 */
#include "Lumora/CompositionRoot.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "BackgroundDownload/HTTPDownloadSession.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Config/InfoPlist.h"
#include "Core/Models/RemoteInferenceModelsRepository.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"
#include "ScreenCastCapture/PortalCaptureStream.h"
#include "ScreenshotKit/portal/PortalScreenshotSession.h"
#include "DisplayCapture/CaptureStream.h"
#include "EventMonitor/PortalShortcuts.h"
#include "FileChooser/PortalFileChooser.h"
#include "Hotkeys/HotkeyBindings.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "Images/VideoFrameImageEncoder.h"
#include "Lumora/ProgramLayout.h"
#include "Core/Config/AppConfig.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Lumora/AppStrings.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "MainLoop/ApplicationActivation.h"
#include "OAuthLoopback/OAuthLoopbackClient.h"
#include "OAuthLoopback/QtLoopbackListener.h"
#include "Core/App/LinkOpener.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/widgets/OnboardingViews.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "Onboarding/widgets/SignInStep.h"
#include "Settings/SettingsSurface.h"
#include "Settings/widgets/CompanionPane.h"
#include "Settings/widgets/PreferencesPane.h"
#include "Settings/widgets/SettingsWindow.h"
#include "MainSession/ProductLinks.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "SecureStore/SecretServiceStore.h"
#include "DiaryViews/widgets/DiaryViewRegular.h"
#include "UserDefaults/UserDefaults.h"
#include "WebSocket/URLSessionWebSocket.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "WindowManagement/widgets/CharacterLoadingHost.h"
#include "WindowManagement/widgets/ConnectionStatusViews.h"
#include "WindowManagement/widgets/CornerHandleView.h"
#include "WindowManagement/widgets/FullscreenToggleButton.h"
#include "WindowManagement/widgets/QtStatusItem.h"
#include "WindowManagement/widgets/QtStoreReviewHost.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "WindowSystem/DesktopSession.h"
#include "Workspace/PowerEvents.h"
#include "Workspace/Workspace.h"

namespace lumora::app {

namespace wm = windowmanagement;

std::set<std::string> CompositionRoot::builtInCharacterIds() { return core::Assets::current().characterAssetIds; }

// Uses the same shared web-socket session as the voice connections. It captures nothing, so
// processServices can store the plain function as the callback.
std::shared_ptr<websocket::WebSocket> CompositionRoot::agentSocket(const std::string& url) {
    http::URLRequest request(url);
    request.timeoutInterval = 60;
    return websocket::URLSessionWebSocket::make(request, platform::QtWebSocketSession::shared(),
                                                websocket::URLSessionWebSocket::Keepalive::protocolPing(20));
}

// The defaults are made first because the Wayland branch at the end hands them to the screen
// cast's token callbacks and to the hotkey bindings.
CompositionRoot::Services CompositionRoot::processServices(std::function<void()> quit) {
    Services made;
    made.services.defaults = platform::standardUserDefaults();
    made.services.secureStore = platform::makeSecretServiceStore();
    made.services.clock = concurrencykit::Clock::system();
    made.services.quit = std::move(quit);
    made.app.audioEngine = audioengine::AudioEngineFactory::makeEngine();
    made.app.voiceConnections.webSocketSession = platform::QtWebSocketSession::shared();
    // The policy is worked out here from the configuration current at this moment, not looked up
    // anew for each connection.
    made.app.voiceConnections.tokenPolicy = core::tokenDestinationPolicy(core::AppConfig::current());
    made.app.agentSocket = agentSocket;
    // The camera's and the shared screen's stills; one encoder serves every capture thread.
    made.app.stillEncoder = [encoder = std::make_shared<images::VideoFrameImageEncoder>()](
                                const images::PixelBuffer& pixels, const images::ConversionOptions& options) {
        return encoder->encode(pixels, options);
    };
    made.app.messageDrafts = std::make_shared<core::MessageDraftStore>(core::MessageDraftStore::defaultDirectory(),
                                                                       core::MessageDraftStore::FileProtection::complete);
    made.app.workspace = platform::makeDesktopWorkspace();
    made.app.activation = platform::makeQtApplicationActivation();
    made.eventMonitors = std::make_shared<wm::QtWindowEventMonitors>();
    made.features.connectionStatusPanels = wm::QtConnectionStatusPanel::factory();
    made.features.powerEvents = platform::makeLogindPowerEvents();
    made.features.fileChooser = std::make_shared<platform::PortalFileChooser>(QDBusConnection::sessionBus());
    // On a Wayland session the X server (XWayland) hears keys only while one
    // of its own windows has the focus: the desktop binds the hotkeys instead,
    // anew for every run of the app.
    if (platform::isWaylandSession()) {
        // The X server has no picture of native windows there: a shared
        // screen is the desktop's screen cast, the person's choice kept
        // under show area's token, so they are asked once for both.
        constexpr const char* choiceKey = screenshotkit::PortalScreenshotSession::kRestoreTokenKey;
        platform::PortalScreenCast::Options cast;
        // The callbacks below hold the defaults weakly, so a screen cast that outlasts the
        // services does not keep the store alive.
        std::weak_ptr<platform::UserDefaults> defaults = made.services.defaults;
        cast.loadRestoreToken = [defaults] {
            const auto store = defaults.lock();
            // A store that is gone and a token never saved end alike, as an empty QString.
            const auto token = store ? store->stringValue(choiceKey) : std::nullopt;
            return token ? QString::fromStdString(*token) : QString();
        };
        cast.saveRestoreToken = [defaults](const QString& token) {
            // Once the store is gone, a new token is dropped without a word.
            if (const auto store = defaults.lock()) store->set(choiceKey, token.toStdString());
        };
        // The options are moved into the factory here, so both callbacks have to be set before
        // this line.
        made.app.screenCaptureSessions = screencapture::makeScreenCaptureSessionFactory(
            {.makeStream = screencastcapture::makePortalCaptureStreamFactory(QDBusConnection::sessionBus(), std::move(cast))});
        // Shared bindings are installed only on this branch; in other sessions this function
        // leaves them as they are.
        hotkeys::HotkeyBindings::installShared(hotkeys::HotkeyBindings::make(
            made.services.defaults, eventmonitor::sharedEventMonitor(),
            std::make_shared<eventmonitor::PortalShortcuts>(QDBusConnection::sessionBus())));
    }
    return made;
}

// Services comes by value and is emptied step by step. Whatever reads it, such as the feature
// surfaces and the fallback phase decider, has to come before the moves at the end.
std::shared_ptr<wm::WindowCoordinator> CompositionRoot::makeWindowCoordinator(
    std::shared_ptr<macosrendering::MacOSRenderingEngine> engine, renderinghost::CharacterWindow& characterWindow,
    std::function<void()> checkForUpdates, Services services) {
    wm::WindowCoordinator::BuiltInSurfaceKit builtIn;
    // Copied, not moved: the coordinator's parameters take the same monitors further down.
    builtIn.eventMonitors = services.eventMonitors;
    // Without widgets these five parts keep their default values, while the event monitors above
    // are passed on all the same.
    if (services.withWidgets) {
        builtIn.resizeHandles = wm::QtResizeHandle::factory();
        builtIn.fullscreenOverlay = wm::QtFullscreenOverlay::factory();
        builtIn.statusItem = wm::QtStatusItem::kit();
        builtIn.loadingOverlay = wm::QtCharacterLoadingHost::factory();
        builtIn.storeReviewHost = wm::QtStoreReviewHost::factory();
    }
    std::vector<std::shared_ptr<wm::AppSurface>> surfaces = wm::WindowCoordinator::builtInSurfaces(std::move(builtIn));
    // Must be set before the next line, where the feature surfaces are built from these features.
    services.features.checkForUpdates = std::move(checkForUpdates);
    // Appended after the built-in surfaces, which keeps the order that attaching, starting and
    // stopping rely on.
    for (auto& surface : featureSurfaces(services.services, services.features)) surfaces.push_back(std::move(surface));

    wm::WindowCoordinator::Parameters parameters;
    parameters.renderingEngine = std::move(engine);
    parameters.builtInCharacterIds = builtInCharacterIds();
    parameters.previewCharacterSceneId = std::string(previewCharacterSceneId);
    // Passes a bare pointer, so the caller keeps the window alive.
    parameters.characterWindow = windowsystem::QtManagedWindow::make(&characterWindow);
    // The listed onboarding surface decides where a signed-in user starts;
    // a list without one falls back on the stored first-run flag.
    const auto onboardingSurface = [&]() -> std::shared_ptr<onboarding::OnboardingSurface> {
        // The first match in list order wins. The search needs the list still filled, so it runs
        // before the surfaces are moved into the parameters.
        for (const auto& surface : surfaces) {
            if (auto found = std::dynamic_pointer_cast<onboarding::OnboardingSurface>(surface)) return found;
        }
        return nullptr;
    }();
    // The fallback reads the defaults out of the services, which are moved away a few lines below.
    parameters.phaseDecider = onboardingSurface ? onboardingSurface->phaseDecider()
                                                : wm::WindowCoordinator::flagPhaseDecider(services.services.defaults);
    parameters.surfaces = std::move(surfaces);
    // The order of these two lines matters: the first replaces the whole options value, its
    // services member included, and the second then fills that member. Swapped, the process's
    // services would be overwritten by whatever the options held.
    parameters.app = std::move(services.app);
    parameters.app.services = std::move(services.services);
    parameters.eventMonitors = std::move(services.eventMonitors);
    return wm::WindowCoordinator::make(std::move(parameters));
}

// Each window depends on its own source: no settings surface, no diary surface or no onboarding
// scene leaves just that member of the kit unset. A null coordinator therefore leaves at most the
// onboarding window.
AppWindowKit CompositionRoot::appWindowKit(const std::shared_ptr<wm::WindowCoordinator>& coordinator,
                                           const onboarding::OnboardingScene* onboarding) {
    AppWindowKit kit;
    if (auto settingsSurface = coordinator ? coordinator->surface<settings::SettingsSurface>() : nullptr) {
        settings::SettingsViewOptions options;
        // The pane makers capture nothing and take all they need from the context they are given,
        // so they stay valid after this function has returned.
        options.panes.preferences = [](const settings::SettingsPaneContext& context) -> QWidget* {
            return new settings::PreferencesPane(context.viewModel,
                                                 {.backgroundSettings = context.backgroundSettings,
                                                  .characterMusicSettings = context.characterMusicSettings,
                                                  .hotkeys = nullptr,
                                                  .recorderHost = nullptr,
                                                  .screenCapture = nullptr});
        };
        options.panes.companion = [](const settings::SettingsPaneContext& context) -> QWidget* {
            return new settings::CompanionPane(context.themeSettings, context.viewModel);
        };
        kit.settings = settings::settingsScene(QString::fromStdString(appText("macos_window__settings")), settingsSurface,
                                               std::move(options));
    }
    // The scene makes its own factory; the kit only stores it.
    if (onboarding) kit.onboarding = onboarding->factory();
    if (auto diary = coordinator ? coordinator->surface<wm::CharacterDiarySurface>() : nullptr) {
        kit.diary = wm::diaryScene(
            QString::fromStdString(appText("macos_window__diary")), diary,
            [](const wm::CharacterDiarySurface::Presentation& presentation, wm::DiaryScreenActions actions) -> QWidget* {
                // Read when the screen is built. A presentation without a Telegram view model is
                // shown as not yet connected, with the connect state.
                const auto telegram = presentation.telegramViewModel ? presentation.telegramViewModel->displayState()
                                                                     : core::TelegramConnectionDisplayState::connect;
                return new ui::DiaryViewRegular(presentation.store, presentation.character.art(), presentation.character.birthday,
                                                telegram, std::move(actions.onTelegram), std::move(actions.onCloseWindow));
            });
    }
    return kit;
}

// Takes the surface from the coordinator and gives the caller sole ownership of the scene. A null
// coordinator is treated like one that has no onboarding surface: the scene gets a null surface.
std::unique_ptr<onboarding::OnboardingScene> CompositionRoot::onboardingScene(
    const std::shared_ptr<wm::WindowCoordinator>& coordinator) {
    return std::make_unique<onboarding::OnboardingScene>(
        QString::fromStdString(appText("macos_window__onboarding")),
        coordinator ? coordinator->surface<onboarding::OnboardingSurface>() : nullptr);
}

// Fills a registry the caller already has; makeAppWindows goes through here as well, so both ways
// declare the same windows.
void CompositionRoot::declareAppWindows(wm::AppWindows& windows, const AppWindowKit& kit) {
    for (auto& [id, factory] : appWindows(kit)) windows.declare(id, factory);
}

std::shared_ptr<wm::AppWindows> CompositionRoot::makeAppWindows(const AppWindowKit& kit) {
    auto windows = std::make_shared<wm::AppWindows>();
    declareAppWindows(*windows, kit);
    return windows;
}

// The one desktop is shared by the browser sign-in, the loopback client and the link opener. The
// opened links go to the browser sign-in alone, as the loopback client listens for its own answer.
onboarding::SignInViewDependencies CompositionRoot::signInViewDependencies(const core::AppConfig& config,
                                                                          std::shared_ptr<platform::Workspace> desktop,
                                                                          std::shared_ptr<platform::OpenedURLs> openedURLs) {
    onboarding::SignInViewDependencies dependencies;
    dependencies.config = config;
    dependencies.webAuthenticationSession = platform::WebAuthenticationSession::make(desktop, std::move(openedURLs));
    // The registration configures it from the config's client id; a build
    // naming none keeps it unconfigured, and its button says so.
    dependencies.googleClient =
        platform::OAuthLoopbackClient::make({desktop, http::sharedNetworking(), platform::listenOnLoopback});
    dependencies.opener = std::make_shared<core::LinkOpener>(desktop);
    dependencies.termsURL = ui::Website::terms();
    dependencies.privacyURL = ui::Website::privacy();
    return dependencies;
}

void CompositionRoot::registerOnboardingViews(std::shared_ptr<platform::OpenedURLs> openedURLs) {
    // Makes its own call for a desktop workspace instead of taking the one in Services, so this
    // can run without processServices.
    const auto dependencies =
        signInViewDependencies(core::AppConfig::current(), platform::makeDesktopWorkspace(), std::move(openedURLs));
    // The shared client and the one in the views' dependencies are the same object, so what the
    // registration configures on it also holds for those who fetch the shared one.
    platform::setSharedOAuthLoopbackClient(dependencies.googleClient);
    onboarding::registerOnboardingViews(dependencies);
}

// Returns null at the first condition that fails, settings before files: a version without a base
// URL ends here before the disk is touched. Callers have to expect null; ModelRepositoryActivation
// accepts it.
std::shared_ptr<core::RemoteInferenceModelsRepository> CompositionRoot::makeModelRepository() {
    const auto& info = core::InfoPlist::main();
    const auto version = info.string("LMInferenceModelsVersion");
    // A development build may point at another store, as it may at another backend.
    const auto baseURL = core::infoPlistString("LMInferenceModelsBaseURL");
    // A setting that is present but empty counts as absent.
    if (!version || version->empty() || !baseURL || baseURL->empty()) return nullptr;
    const auto manifestFile = ProgramLayout::ofThisProgram().dataFolder / "inference-models.json";
    // With an error_code the check does not throw: a missing file or a folder that can't be read
    // simply gives false.
    std::error_code error;
    if (!std::filesystem::is_regular_file(manifestFile, error)) return nullptr;
    auto manifest = core::RemoteInferenceModelsRepository::readManifest(manifestFile);
    // A manifest file that is there but yields no manifest also means no repository.
    if (!manifest) return nullptr;
    core::RemoteInferenceModelsRepository::Options options;
    options.version = *version;
    options.manifest = std::move(manifest);
    options.baseURL = *baseURL;
    options.storage = core::InferenceModelsStorage::standard();
    // The repository calls this with its own delegate, executor and folder. Nothing is captured,
    // so the callback depends on no local of this function, and the downloads ask for an HTTP
    // session of their own instead of going through sharedNetworking().
    options.makeSession = [](std::shared_ptr<platform::DownloadDelegate> delegate, std::shared_ptr<concurrencykit::Executor> executor,
                             const std::filesystem::path& folder) {
        return platform::HTTPDownloadSession::make({.identifier = core::RemoteInferenceModelsRepository::kIdentifier,
                                                    .directory = folder,
                                                    .http = platform::HTTPSession::make({.label = "inference-models"}),
                                                    .delegate = std::move(delegate),
                                                    .delegateExecutor = std::move(executor)});
    };
    return core::RemoteInferenceModelsRepository::make(std::move(options));
}

// With a null repository or monitor the object stays inert: no observer is added, so the token
// stays empty and the destructor has nothing to undo.
CompositionRoot::ModelRepositoryActivation::ModelRepositoryActivation(
    std::shared_ptr<core::RemoteInferenceModelsRepository> repository, std::shared_ptr<core::AppLifecycleMonitor> monitor)
    : repository_(std::move(repository)), monitor_(std::move(monitor)) {
    if (!repository_ || !monitor_) return;
    // Observes first and looks at the state after, so a change between the two steps is not
    // missed. The observer holds a bare `this`, which is why the destructor has to remove it and
    // the class can't be copied.
    token_ = monitor_->addObserver([this] { follow(); });
    follow();
}

CompositionRoot::ModelRepositoryActivation::~ModelRepositoryActivation() {
    // A token exists only when the constructor got past its null check, so the monitor is not null
    // here.
    if (token_) monitor_->removeObserver(*token_);
}

// Reads the state afresh instead of being told it, which lets the constructor and the observer
// share it.
void CompositionRoot::ModelRepositoryActivation::follow() {
    const bool foreground = monitor_->state() == core::AppState::foreground;
    // active_ starts empty, and an empty optional equals neither true nor false, so the first call
    // always goes through, also in the background, where it deactivates. After that only real
    // changes pass: foreground, foreground, background gives one activation and one deactivation.
    if (active_ == foreground) return;
    // Noted before the work is spawned, so a repeated notice does not start the same work again
    // while it is still running.
    active_ = foreground;
    // Runs to its end on the repository's own executor whatever happens here.
    concurrencykit::spawn(repository_->executor(), foreground ? repository_->activate() : repository_->deactivate(),
                          {.name = foreground ? "models activate" : "models deactivate"});
}

}  // namespace lumora::app
