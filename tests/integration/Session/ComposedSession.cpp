#include "tests/integration/Session/ComposedSession.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QString>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Config/AppConfig.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/CallViewModel.h"
#include "HTTPSession/HTTPSession.h"
#include "Lumora/CompositionRoot.h"
#include "Lumora/NativeHostApplicationDelegate.h"
#include "Lumora/NativeHostRenderer.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "SecureStore/SecureStore.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/SideMenuViewModel.h"
#include "UI/SignIn/AppleWebSignIn.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "UserActivity/UserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "WindowSystem/X11Display.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/figure/FigureColours.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/FollowingWorkspace.h"

namespace lumora::testing {

namespace ck = concurrencykit;
namespace wm = windowmanagement;

namespace {

// The configuration is read once per process: every session of the process
// serves its backend where the first one pointed the build, in a
// configuration folder of the process's own.
struct ProcessBackend {
    testsupport::TemporaryFolder configuration{"lumora-session-config"};
    std::optional<std::uint16_t> port;
};
ProcessBackend& processBackend() {
    static ProcessBackend backend;
    return backend;
}

}  // namespace

std::unique_ptr<peers::BackendPeer> ComposedSession::makeBackend() {
    auto& process = processBackend();
    if (process.port) return std::make_unique<peers::BackendPeer>(peers::BackendPeer::Options{.port = *process.port});
    auto backend = std::make_unique<peers::BackendPeer>();
    process.port = backend->port();
    // A developer pointing the build at a local backend: the override in the
    // standard defaults, which the configuration reads on first use.
    ::setenv("XDG_CONFIG_HOME", process.configuration.path().c_str(), 1);
    core::AppConfigOverrideStore(platform::makeFileUserDefaults("lumora", process.configuration.path() / "lumora"))
        .setOverride(backend->baseURL(), "API_URL");
    return backend;
}

ComposedSession::ComposedSession(Options options)
    : options_(std::move(options)),
      windowManager_(std::make_unique<peers::WindowManagerPeer>(peers::XvfbServer::shared().display())),
      desktop_(std::make_unique<peers::TestDesktop>(peers::XvfbServer::shared().display())),
      backend_(makeBackend()),
      agentChannel_(options_.agentChannel),
      http_(platform::HTTPSession::make()),
      defaults_(platform::makeInMemoryUserDefaults()),
      windows_(std::make_shared<wm::AppWindows>()),
      remoteConfig_(std::make_shared<remoteconfig::testsupport::TestRemoteSource>()) {
    const auto config = core::AppConfig::current();
    if (config.apiURL != backend_->baseURL()) {
        ADD_FAILURE() << "the build's configuration was read before it was pointed at the backend peer: " << config.apiURL;
    }
    // The character agent takes the visual-state reports, as the real one does.
    agentChannel_.answer("reportCharacterVisualState", peers::AgentChannelPeer::Answer::success(nullptr));
    backend_->serveAgents(agentChannel_.script());
    backend_->setVoiceSessionAnswer(
        nlohmann::json{{"wsUrl", voiceAgent_.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
    if (options_.onboardingComplete) defaults_->set(std::string(wm::kOnboardingCompleteKeyPrefix) + userId, true);

    audio_ = options_.makeAudioEngine
                 ? options_.makeAudioEngine()
                 : audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{.inputFile = options_.microphoneFile});
    ck::runBlocking(audio_->open().value());

    app::NativeHostRenderer::Options hostOptions;
    hostOptions.rendererExecutable = SCENERUNNER_PATH;
    hostOptions.defaults = defaults_;
    hostOptions.display =
        std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(peers::XvfbServer::shared().display()));
    hostOptions.activityProbe = std::make_shared<platform::InMemoryUserActivityProbe>();
    hostOptions.main = ck::mainExecutor();
    hostOptions.clock = ck::Clock::system();
    host_ = app::NativeHostRenderer::make(std::move(hostOptions));

    app::NativeHostApplicationDelegate::Launch launch;
    launch.bootstrap = [this](const std::shared_ptr<macosrendering::RemoteTraceHeaders>&) {
        // What the application's bootstrap installs that the session reads:
        // the remote configuration, here over a local source.
        remoteconfig::RemoteConfig::resetForTesting();
        remoteconfig::RemoteConfig::configure(remoteConfig_, defaults_);
        return app::NativeHostApplicationDelegate::Environment{{"DISPLAY", peers::XvfbServer::shared().display()},
                                                               {"QT_QPA_PLATFORM", "xcb"},
                                                               {"LUMORA_SCENERUNNER_MOTION", "off"}};
    };
    launch.compose = [this](const std::shared_ptr<macosrendering::MacOSRenderingEngine>& engine,
                            renderinghost::CharacterWindow& window, std::function<void()> checkForUpdates,
                            std::function<void()> quit) {
        app::CompositionRoot::Services made;
        made.services = {defaults_, platform::makeInMemorySecureStore(), ck::Clock::system(),
                         options_.quit ? options_.quit : std::move(quit)};
        made.app.cameraEngine = std::make_shared<wm::testing::IdleCameraEngine>();
        // The engine stays the session's: it is closed once the application has let go of it.
        made.app.audioEngine = std::shared_ptr<audioengine::AudioEngine>(audio_.get(), [](audioengine::AudioEngine*) {});
        made.app.apiClient = std::make_shared<core::APIClient>(backend_->baseURL(), http_);
        // The application's own agent sockets (a developer build reaches the local channel over plain ws).
        made.app.agentSocket = app::CompositionRoot::agentSocket;
        made.app.voiceConnections = {http_, platform::QtWebSocketSession::shared(), api::TokenDestinationPolicy{{}, true},
                                     [] { return std::string("Europe/Berlin"); }};
        made.app.telegramLinksFolder = caches_.path() / "TelegramLinks";
        made.features.windows = windows_;
        made.withWidgets = options_.withWidgets;
        made.eventMonitors = options_.eventMonitors;
        // Otherwise the application's window events: right-clicks on the character, Escape and outside clicks for the panels.
        if (!made.eventMonitors && options_.withWidgets) made.eventMonitors = std::make_shared<wm::QtWindowEventMonitors>();
        made.features.powerEvents = options_.powerEvents;
        return app::CompositionRoot::makeWindowCoordinator(engine, window, std::move(checkForUpdates), std::move(made));
    };
    launch.terminate = [] {};
    delegate_ = app::NativeHostApplicationDelegate::make(host_, std::move(launch));
}

ComposedSession::~ComposedSession() { finish(); }

void ComposedSession::finish() {
    // The call the window layer bound, whether or not the test asked for it.
    if (const auto sideMenu = coordinator() ? coordinator()->surface<sidemenu::SideMenuSurface>() : nullptr) {
        if (const auto& bound = sideMenu->viewModel()->composition()) track(*bound);
    }
    if (delegate_) {
        if (!delegate_->isTerminating()) delegate_->applicationShouldTerminate();
        EXPECT_TRUE(runUntil([&] { return delegate_->hasTerminated(); })) << "the quit ends";
    }
    for (auto& model : callViewModels_) {
        if (model->isRetired()) continue;
        auto retiring = ck::spawn(ck::mainExecutor(), model->retireCallAndAwait());
        EXPECT_TRUE(runUntil([&] { return retiring.isDone(); }));
    }
    callViewModels_.clear();
    delegate_.reset();
    host_.reset();
    // Its last tasks hold the application's coordinator until they have run on the main loop.
    EXPECT_TRUE(runUntil([&] { return app_.expired(); })) << "the application's coordinator goes";
    // Its sockets close after it, before the peers go.
    EXPECT_TRUE(runUntil([&] {
        return backend_->openAgentConnections() == 0 && voiceAgent_.socket().openConnections() == 0;
    })) << "the application's sockets close";
    // The calls hold the engine by reference: each is gone, its tasks wound
    // down, before the engine closes and goes.
    EXPECT_TRUE(runUntil([&] {
        return std::all_of(calls_.begin(), calls_.end(), [](const auto& call) { return call.expired(); });
    })) << "every call ends";
    if (audio_) ck::runBlocking(audio_->close().value());
    backend_->serveAgents(nullptr);
}

bool ComposedSession::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    // As the application's own loop runs: what a step of the test handed to
    // deleteLater (the quit closing a panel, a sign-out) is deleted too, as
    // it is once the step has returned to the loop; events alone leave it.
    return peers::runEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    }, bound);
}

bool ComposedSession::launch() {
    delegate_->applicationDidFinishLaunching();
    if (!host_->supervisor().phase().pid()) {
        ADD_FAILURE() << "no renderer was started";
        return false;
    }
    if (!runUntil([&] { return host_->engine()->isLoaded(); })) {
        ADD_FAILURE() << "the renderer does not answer";
        return false;
    }
    if (!runUntil([&] { return coordinator() && phase() == Phase::loggedOut; })) {
        ADD_FAILURE() << "not logged out after launching";
        return false;
    }
    app_ = coordinator()->appCoordinator();
    return true;
}

bool ComposedSession::signIn() {
    const auto login = coordinator() ? coordinator()->phase().loginViewModel() : nullptr;
    if (!login) {
        ADD_FAILURE() << "no login view model: not logged out";
        return false;
    }
    auto relay = std::make_shared<platform::OpenedURLRelay>();
    auto session =
        platform::WebAuthenticationSession::make(std::make_shared<testsupport::FollowingWorkspace>(relay), relay);
    auto button = std::make_shared<ui::AppleWebSignInViewModel>();
    button->press(core::AppConfig::current(), session, [login](core::WebOAuthResult result) { login->authenticate(result); });
    const Phase expected = options_.onboardingComplete ? Phase::sessionActive : Phase::sessionPending;
    if (!runUntil([&] { return phase() == expected; })) {
        ADD_FAILURE() << "the sign-in did not reach the session; phase " << static_cast<int>(phase()) << ", error "
                      << login->error().value_or("none");
        return false;
    }
    return runUntil([&] { return !button->isPerformingSignIn(); });
}

bool ComposedSession::signOut(ui::MainCoordinator::SignOutReason reason) {
    if (!coordinator()) return false;
    coordinator()->signOut(reason);
    if (!runUntil([&] { return phase() == Phase::loggedOut; })) {
        ADD_FAILURE() << "not logged out after the sign-out; phase " << static_cast<int>(phase());
        return false;
    }
    return true;
}

std::optional<ui::ConversationComposition> ComposedSession::composition() {
    const auto main = mainCoordinator();
    if (!main) return std::nullopt;
    std::optional<ui::ConversationComposition> result;
    auto handle = ck::spawn(ck::mainExecutor(),
                            [](std::shared_ptr<ui::MainCoordinator> main,
                               std::optional<ui::ConversationComposition>* out) -> ck::Task<void> {
                                *out = co_await main->conversationComposition();
                            }(main, &result));
    if (!runUntil([&] { return handle.isDone(); })) {
        ADD_FAILURE() << "the composition does not come";
        handle.cancel();
        runUntil([&] { return handle.isDone(); });
        return std::nullopt;
    }
    handle.result();
    if (result) track(*result);
    return result;
}

void ComposedSession::track(const ui::ConversationComposition& composition) {
    calls_.push_back(composition.call);
    if (auto model = std::dynamic_pointer_cast<core::CallViewModel>(composition.callViewModel)) {
        if (std::find(callViewModels_.begin(), callViewModels_.end(), model) == callViewModels_.end()) {
            callViewModels_.push_back(model);
        }
    }
}

const std::shared_ptr<wm::WindowCoordinator>& ComposedSession::coordinator() const { return delegate_->coordinator(); }

ComposedSession::Phase ComposedSession::phase() const {
    return coordinator() ? coordinator()->phase().kind() : Phase::idle;
}

std::shared_ptr<ui::MainCoordinator> ComposedSession::mainCoordinator() const {
    return coordinator() ? coordinator()->phase().main() : nullptr;
}

renderinghost::CharacterWindow& ComposedSession::characterWindow() const { return host_->characterWindow(); }

std::uint32_t ComposedSession::characterWindowId() const {
    return static_cast<std::uint32_t>(characterWindow().winId());
}

bool ComposedSession::isCharacterWindowMapped() const {
    // Under the window manager the window is its frame's child, no top level
    // of the root: the server's exposure of it tells.
    const auto& window = characterWindow();
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
}

QImage ComposedSession::grabRoot(const QRect& area) const {
    // The root's pixels under `area`, through a window of the desktop's
    // client that is never mapped would hide them: read the root itself.
    std::vector<std::uint32_t> pixels = desktop_->grabWindow(desktop_->root(), peers::XvfbServer::shared().width(),
                                                             peers::XvfbServer::shared().height());
    if (pixels.empty()) return {};
    const QImage screen(reinterpret_cast<const uchar*>(pixels.data()), peers::XvfbServer::shared().width(),
                        peers::XvfbServer::shared().height(), QImage::Format_RGB32);
    return screen.copy(area);
}

QImage ComposedSession::grabCharacterWindow() const {
    if (!isCharacterWindowMapped()) return {};
    const auto& window = characterWindow();
    return grabRoot(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
}

QRgb ComposedSession::figureColour(const std::string& characterId) {
    return 0xff000000u | peers::figureJumper(characterId);
}

int ComposedSession::countMouthPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += peers::showsMouthInside(image.pixel(x, y) & 0xffffffu) ? 1 : 0;
    }
    return count;
}

int ComposedSession::countPixels(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

}  // namespace lumora::testing
