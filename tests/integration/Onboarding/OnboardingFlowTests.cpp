// A new user's first run, composed as the application composes it, on the
// private X server under its window manager: the renderer host with the
// stand-in renderer drawing headless (on this X server its own figure window
// would lie over the onboarding window), the composition root's coordinator over the backend
// peer and an engine on the null backend whose microphone is a recorded
// phrase, the onboarding scene and its step views. The user signs in through
// the browser (the desktop's opener follows the backend's redirect, and the
// built lumora, started by xdg-open as the scheme's handler, hands the
// callback to this process's instance channel), holds the talk key over the
// phrase, hears the scripted reply the renderer hands back, reads it typed
// out and presses Continue. Screenshots go to ONBOARDING_FLOW_OUTPUT.

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/testing/Recorders.h"
#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "Core/App/LinkOpener.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Backend/APIClient.h"
#include "Core/Config/AppConfig.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Lumora/CompositionRoot.h"
#include "Lumora/NativeHostApplicationDelegate.h"
#include "Lumora/NativeHostRenderer.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingClips.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/widgets/HotkeysStep.h"
#include "Onboarding/widgets/LoginOverlay.h"
#include "Onboarding/widgets/OnboardingViews.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "Onboarding/widgets/SignInStep.h"
#include "OAuthLoopback/OAuthLoopbackError.h"
#include "Onboarding/SignInStepModel.h"
#include "SecureStore/SecureStore.h"
#include "UI/SignIn/GoogleSignIn.h"
#include "UI/Strings.h"
#include "UI/widgets/StatusViews.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "UI/SignIn/widgets/SignInButtons.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"
#include "URLHandler/WebAuthenticationSession.h"
#include "UserActivity/UserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "WindowSystem/X11Display.h"
#include "Workspace/Workspace.h"
#include "tests/integration/Conversation/ConversationHarness.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/identity/IdentityPeer.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::onboarding {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using Kind = wm::AppPhase::Kind;
using Stage = HotkeysStepModel::Stage;

bool runUntil(const std::function<bool()>& done) { return peers::runEventsUntil(done, 30s); }

// The first descendant of `parent` of type T (these views have no meta object of their own).
template <class T>
T* childOfType(QWidget& parent) {
    for (QWidget* child : parent.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
    }
    return nullptr;
}

// Something is drawn: more than one colour.
bool showsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

class OnboardingFlowTest : public ::testing::Test {
protected:
    static constexpr std::uint8_t rightControl = 105;
    static constexpr float loud = 0.02F;

    void SetUp() override {
        if (!testsupport::BrowserStandIn::available()) GTEST_SKIP() << "xdg-open or xdg-mime is not installed";
        browser = std::make_unique<testsupport::BrowserStandIn>(home.path(), environment, peers::XvfbServer::shared().display(),
                                                                 LUMORA_DESKTOP_FILE, LUMORA_EXECUTABLE);
        ASSERT_TRUE(browser->isInstalled());
        channel = platform::InstanceChannel::listen(platform::InstanceChannel::defaultPath(), relay).channel;
        ASSERT_TRUE(channel);

        // What the bootstrap does in the application: analytics, remote values, the step views.
        analytics::AnalyticsConfiguration::bootstrap(recorder, recorder);
        remoteconfig::RemoteConfig::resetForTesting();
        remoteconfig::RemoteConfig::configure(std::make_shared<remoteconfig::testsupport::TestRemoteSource>(),
                                              platform::makeInMemoryUserDefaults());
        hotkeys::HotkeyBindings::installShared(hotkeys::HotkeyBindings::make(defaults, monitor));
        registerOnboardingViews(signInViews());

        // Opened at launch, as the application's audio start-up does.
        ck::runBlocking(audio->open().value());
        audioOpened = true;
        detachLoudspeaker = audio->bus(audioengine::BusKind::output)
                                .attach(std::make_shared<audioenginecore::Tap>(
                                    "loudspeaker",
                                    platform::audio::AudioFormat(platform::audio::CommonFormat::float32, 48'000, 1, true),
                                    loudspeaker.deliver()));

        app::NativeHostRenderer::Options options;
        options.rendererExecutable = SCENERUNNER_PATH;
        options.defaults = defaults;
        options.display =
            std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(peers::XvfbServer::shared().display()));
        options.activityProbe = std::make_shared<platform::InMemoryUserActivityProbe>();
        options.main = ck::mainExecutor();
        options.clock = ck::Clock::system();
        host = app::NativeHostRenderer::make(std::move(options));
        app::NativeHostApplicationDelegate::Launch launch;
        launch.bootstrap = [](const std::shared_ptr<macosrendering::RemoteTraceHeaders>&) {
            return app::NativeHostApplicationDelegate::Environment{{"DISPLAY", peers::XvfbServer::shared().display()},
                                                                   {"QT_QPA_PLATFORM", "offscreen"},
                                                                   {"LUMORA_SCENERUNNER_MOTION", "off"}};
        };
        launch.compose = [this](const std::shared_ptr<macosrendering::MacOSRenderingEngine>& engine,
                                renderinghost::CharacterWindow& window, std::function<void()>, std::function<void()> quit) {
            app::CompositionRoot::Services made;
            made.services = {defaults, secureStore, ck::Clock::system(), std::move(quit)};
            made.app.cameraEngine = std::make_shared<wm::testing::IdleCameraEngine>();
            made.app.audioEngine = audio;
            made.app.apiClient = std::make_shared<core::APIClient>(backend.baseURL(), platform::HTTPSession::make());
            made.app.telegramLinksFolder = home.path() / "TelegramLinks";
            made.features.windows = windows;
            made.withWidgets = true;
            return app::CompositionRoot::makeWindowCoordinator(engine, window, {}, std::move(made));
        };
        launch.terminate = [] {};
        delegate = app::NativeHostApplicationDelegate::make(host, std::move(launch));
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(runUntil([&] { return host->engine()->isLoaded(); })) << "the renderer answers";
        coordinator = delegate->coordinator();
        surface = coordinator->surface<OnboardingSurface>();
        ASSERT_NE(surface, nullptr);
        scene = app::CompositionRoot::onboardingScene(coordinator);
        app::CompositionRoot::declareAppWindows(*windows, app::CompositionRoot::appWindowKit(coordinator, scene.get()));
        scene->present(windows);
    }

    // The sign-in step's dependencies: the browser sign-in through the desktop's opener.
    virtual SignInViewDependencies signInViews() {
        SignInViewDependencies views;
        views.config.macOSDistributionChannel = core::MacOSDistributionChannel::direct;
        views.config.appleWebAuthCallbackScheme = "lumora";
        views.config.apiURL = backend.baseURL();
        views.webAuthenticationSession = platform::WebAuthenticationSession::make(browserWorkspace(), relay);
        views.opener = std::make_shared<core::LinkOpener>(platform::makeDesktopWorkspace({"true"}, 5000));
        views.termsURL = "https://lumora.test/terms";
        views.privacyURL = "https://lumora.test/privacy";
        return views;
    }
    std::shared_ptr<platform::Workspace> browserWorkspace() const {
        return platform::makeDesktopWorkspace({browser->opener().string()}, 20000);
    }

    void TearDown() override {
        if (delegate && !delegate->isTerminating()) delegate->applicationShouldTerminate();
        if (delegate) EXPECT_TRUE(runUntil([&] { return delegate->hasTerminated(); }));
        scene.reset();
        surface.reset();
        coordinator.reset();
        delegate.reset();
        host.reset();
        if (detachLoudspeaker) detachLoudspeaker();
        if (audioOpened) ck::runBlocking(audio->close().value());
        hotkeys::HotkeyBindings::installShared(nullptr);
        remoteconfig::RemoteConfig::resetForTesting();
        channel.reset();
    }

    QWidget* window() const {
        auto* shown = dynamic_cast<wm::QtAppWindow*>(windows->window(wm::AppWindowID::onboarding));
        QWidget* widget = shown ? shown->widget() : nullptr;
        return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed() ? widget : nullptr;
    }
    OnboardingView* view() const {
        QWidget* shown = window();
        auto* content = shown ? childOfType<OnboardingWindowContent>(*shown) : nullptr;
        return content ? content->sessionView() : nullptr;
    }
    // The step `id` is the session's and its view is settled on screen.
    template <class View>
    View* shown(OnboardingStepID id) const {
        if (!surface->session() || surface->session()->coordinator->currentStep().id() != id) return nullptr;
        OnboardingView* onScreen = view();
        if (!onScreen || onScreen->isFading()) return nullptr;
        return dynamic_cast<View*>(onScreen->stepView());
    }
    // What the onboarding window draws (the character window beside it is
    // opaque black on an X server without a compositor), and the screen.
    void shot(const char* name) {
        QImage image;
        EXPECT_TRUE(runUntil([&] {
            image = window() ? window()->grab().toImage() : QImage();
            return showsSomething(image);
        }));
        ui::testsupport::saveShotIn("ONBOARDING_FLOW_OUTPUT", image, name);
    }
    void screenShot(const char* name) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ui::testsupport::saveShotIn("ONBOARDING_FLOW_OUTPUT", screen, name);
    }
    // The sign-in step's error, as its toast shows it.
    std::optional<std::string> shownError() const {
        auto* step = surface->session() ? dynamic_cast<SignInStepModel*>(&surface->session()->coordinator->currentStep()) : nullptr;
        return step ? step->loginViewModel()->error() : std::nullopt;
    }
    bool storedSession() {
        return ck::runBlocking(secureStore->read({core::CredentialStore::sessionCredentialsKey, ""})).has_value();
    }
    // The flow's events and screens, in the order the provider saw them.
    std::vector<std::string> onboardingCalls() const {
        std::vector<std::string> seen;
        for (const auto& call : recorder->calls()) {
            if (call.name.rfind("onboarding_", 0) != 0) continue;
            std::string line = call.operation + " " + call.name;
            if (call.values) {
                for (const auto& [key, value] : *call.values) line += " " + key + "=" + value.description();
            }
            seen.push_back(line);
        }
        return seen;
    }

    testsupport::TemporaryFolder home{"lumora-onboarding-flow"};
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<testsupport::BrowserStandIn> browser;
    std::shared_ptr<platform::OpenedURLRelay> relay = std::make_shared<platform::OpenedURLRelay>();
    std::unique_ptr<platform::InstanceChannel> channel;
    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    peers::BackendPeer backend;
    analytics::testing::RestoresAnalyticsSlots restoresAnalytics;
    std::shared_ptr<analytics::testing::RecordingProvider> recorder = std::make_shared<analytics::testing::RecordingProvider>();
    // The defaults file the first-run flag goes to.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeFileUserDefaults("lumora-onboarding", home.path() / "defaults");
    // Where a signed-in session's credentials go.
    std::shared_ptr<platform::SecureStore> secureStore = platform::makeInMemorySecureStore();
    std::shared_ptr<eventmonitor::InMemoryEventMonitor> monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
    // The microphone: a recorded phrase, over and over.
    std::shared_ptr<audioengine::AudioEngine> audio =
        audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{.inputFile = ONBOARDING_PHRASE});
    core::testing::Loudspeaker loudspeaker{.threshold = loud};
    std::function<void()> detachLoudspeaker;
    bool audioOpened = false;
    std::shared_ptr<wm::AppWindows> windows = std::make_shared<wm::AppWindows>();
    std::shared_ptr<app::NativeHostRenderer> host;
    std::shared_ptr<app::NativeHostApplicationDelegate> delegate;
    std::shared_ptr<wm::WindowCoordinator> coordinator;
    std::shared_ptr<OnboardingSurface> surface;
    std::unique_ptr<OnboardingScene> scene;
};

TEST_F(OnboardingFlowTest, ANewUserSignsInHoldsTheTalkKeyHearsTheReplyAndContinuesIntoTheSession) {
    // Signed out: the onboarding window opens at the sign-in step (a direct build asks no consent).
    SignInStepView* signIn = nullptr;
    ASSERT_TRUE(runUntil([&] { return (signIn = shown<SignInStepView>(OnboardingStepID::signIn)) != nullptr; }));
    EXPECT_EQ(coordinator->phase().kind(), Kind::loggedOut);
    EXPECT_EQ(window()->windowTitle().toStdString(), "Welcome to Lumora");
    const std::string firstSession = surface->session()->id;
    shot("flow-sign-in.png");
    screenShot("flow-sign-in-screen.png");
    // Framed by the window manager, with its title bar on the screen, and
    // centred on the screen that holds the pointer.
    const QScreen* pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    ASSERT_NE(pointerScreen, nullptr);
    const QRect area = pointerScreen->availableGeometry();
    EXPECT_TRUE(runUntil([&] { return window()->frameGeometry().height() > window()->height(); })) << "a title bar";
    const QRect frame = window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), frame.height() - window()->height());
    EXPECT_GE(frame.top(), area.top()) << "the title bar is on the screen";
    // Nothing else of ours is on the screen: the character window is hidden, and so is all it carries.
    std::vector<std::string> mapped;
    for (QWidget* each : QApplication::topLevelWidgets()) {
        // The sign-in step's illustration lies around its window.
        if (!each->isVisible() || each == window() || dynamic_cast<LoginOverlayPanel*>(each)) continue;
        mapped.push_back(std::string(typeid(*each).name()) + " " + each->objectName().toStdString() + " at " +
                         std::to_string(each->x()) + "," + std::to_string(each->y()) + " " +
                         std::to_string(each->width()) + "x" + std::to_string(each->height()));
    }
    EXPECT_EQ(mapped, std::vector<std::string>{}) << "only the onboarding window shows";

    // The age check, then the web Apple button: the browser round trip signs in with the backend.
    ASSERT_NE(signIn->ageConfirmation(), nullptr);
    signIn->ageConfirmation()->click();
    ASSERT_TRUE(runUntil([&] { return signIn->appleButton()->isEnabled(); }));
    signIn->appleButton()->click();
    HotkeysStepView* hotkeys = nullptr;
    ASSERT_TRUE(runUntil([&] { return (hotkeys = shown<HotkeysStepView>(OnboardingStepID::hotkeys)) != nullptr; }))
        << "after the sign-in the flow goes on to the hotkey test";
    EXPECT_EQ(coordinator->phase().kind(), Kind::sessionPending) << "a new user has not finished the first run";
    EXPECT_EQ(surface->session()->id, firstSession) << "the same session goes on";
    EXPECT_EQ(backend.unusedOneTimeTokens(), 0u) << "the browser's one-time token was spent";
    auto& model = *surface->session()->hotkeysModel;
    ASSERT_TRUE(runUntil([&] { return model.stage() == Stage::waitingForHotkey; }));
    EXPECT_EQ(model.audio().engine(), audio.get()) << "metering the session's engine";
    // The application's own hotkeys are registered too: the test's is the one that goes.
    const std::size_t registered = hotkeys::HotkeyBindings::shared()->registrationCount();
    ASSERT_GE(registered, 1u);
    EXPECT_TRUE(hotkeys->tracking().isVisible());
    const auto showsLabel = [&](const std::string& text) {
        for (const QLabel* label : hotkeys->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().toStdString() == text) return true;
        }
        return false;
    };
    EXPECT_TRUE(showsLabel("Step 2 of 2")) << "the sign-in and this step: a direct build asks no consent, and no video is named";
    shot("flow-hotkeys.png");

    // Right Control held alone over the phrase for at least half a second confirms.
    monitor->press(rightControl);
    ASSERT_TRUE(runUntil([&] { return model.stage() == Stage::hotkeyHeld; }));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] {
        return model.audio().peak() > HotkeysStepModel::micActivityThreshold &&
               std::chrono::steady_clock::now() - pressed > HotkeysStepModel::minHoldDuration + 50ms;
    })) << "the microphone's phrase reaches the meter";
    monitor->release(rightControl);
    ASSERT_TRUE(runUntil([&] { return model.stage() == Stage::confirmed; }));
    EXPECT_EQ(hotkeys::HotkeyBindings::shared()->registrationCount(), registered - 1) << "the temporary hotkey is gone";
    const std::size_t loudBefore = loudspeaker.heardLoud();

    // The reply clip goes to the renderer, which hands its audio back to "onboarding reply".
    const auto clip = loadClip(introClip(), "intro");
    ASSERT_NE(clip, nullptr);
    std::size_t clipLoud = 0;
    for (std::size_t i = 0; i < clip->frameLength(); ++i) clipLoud += std::abs(clip->floatChannel(0)[i]) > loud;
    ASSERT_GT(clipLoud, 0u);
    ASSERT_TRUE(runUntil([&] { return loudspeaker.heardLoud() - loudBefore >= clipLoud; }))
        << "the reply played: " << loudspeaker.heardLoud() - loudBefore << " of " << clipLoud << " loud samples";

    // The reply types itself out, and Continue comes in.
    const std::string reply = botreplyreveal::capitalizeSentences(
        botreplyreveal::removeStageDirections(onboardingText("onboarding__hotkeys__scripted_reply").resolved()));
    auto* continueButton = hotkeys->findChild<QAbstractButton*>(QStringLiteral("hotkeysContinue"));
    ASSERT_NE(continueButton, nullptr);
    ASSERT_TRUE(runUntil([&] {
        return model.reveal().characterSpoke() && model.reveal().displayed() == reply && continueButton->isEnabled() &&
               !hotkeys->isFading();
    }));
    const auto replyLaidOut = [&] {
        for (const QLabel* label : hotkeys->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().toStdString() == reply &&
                label->height() >= label->heightForWidth(label->width())) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(runUntil(replyLaidOut)) << "the typed-out reply is on screen in full";
    shot("flow-reply.png");
    screenShot("flow-reply-screen.png");

    // Continue: the flag is in the defaults file, the session is active and the window has gone.
    continueButton->click();
    ASSERT_TRUE(runUntil([&] { return coordinator->phase().kind() == Kind::sessionActive; }));
    ASSERT_TRUE(runUntil([&] { return windows->window(wm::AppWindowID::onboarding) == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return !surface->session(); }));
    const auto userId = coordinator->phase().main()->userId();
    const auto reread = platform::makeFileUserDefaults("lumora-onboarding", home.path() / "defaults");
    EXPECT_TRUE(OnboardingState(reread).isComplete(userId)) << "read back from the file";

    // The flow's events in order; the hotkey test's screen after the sign-in.
    const auto calls = onboardingCalls();
    std::vector<std::string> events;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(events), [](const std::string& call) { return call.starts_with("track "); });
    EXPECT_EQ(events, (std::vector<std::string>{"track onboarding_start", "track onboarding_step_complete step=sign_in",
                                                "track onboarding_complete"}));
    const auto signInDone = std::find(calls.begin(), calls.end(), "track onboarding_step_complete step=sign_in");
    EXPECT_NE(std::find(signInDone, calls.end(), "trackScreen onboarding_hotkeys"), calls.end());
    EXPECT_EQ(calls[1], "trackScreen onboarding_sign_in");
    // Each screen once: the sign-in step's view is remade while the flow moves
    // on, which is no new appearance of its screen.
    std::vector<std::string> screens;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(screens), [](const std::string& call) { return call.starts_with("trackScreen "); });
    EXPECT_EQ(screens, (std::vector<std::string>{"trackScreen onboarding_sign_in", "trackScreen onboarding_hotkeys"}));

    // The conversation's talk key now opens the microphone the hotkey test left closed.
    ASSERT_TRUE(runUntil([&] { return !audio->bus(audioengine::BusKind::input).state().isEnabled; }));
    monitor->press(rightControl);
    EXPECT_TRUE(runUntil([&] { return audio->bus(audioengine::BusKind::input).state().isEnabled; }))
        << "the talk key opens the input";
    monitor->release(rightControl);
}


TEST_F(OnboardingFlowTest, ABrowserAnswerWithAnotherStateOrNoTokenStaysOnTheSignInStepWithItsError) {
    SignInStepView* signIn = nullptr;
    ASSERT_TRUE(runUntil([&] { return (signIn = shown<SignInStepView>(OnboardingStepID::signIn)) != nullptr; }));
    signIn->ageConfirmation()->click();
    struct Case {
        peers::WebSignInAnswer answer;
        std::string shown;
    };
    const std::vector<Case> cases{
        {peers::WebSignInAnswer::wrongState, "Web OAuth state mismatch"},
        {peers::WebSignInAnswer::noToken, "Web OAuth returned no token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        backend.answerWebSignIn(c.answer);
        ASSERT_TRUE(runUntil([&] { return signIn->appleButton()->isEnabled(); }));
        signIn->appleButton()->click();
        ASSERT_TRUE(runUntil([&] { return shownError() == c.shown && signIn->appleButton()->isEnabled(); }))
            << shownError().value_or("none");
        ASSERT_TRUE(runUntil([&] { return signIn->toast()->schedule().shownText() == c.shown; })) << "the error is on screen";
        EXPECT_EQ(coordinator->phase().kind(), Kind::loggedOut);
        EXPECT_FALSE(storedSession()) << "no session was stored";
        ASSERT_NE(signIn = shown<SignInStepView>(OnboardingStepID::signIn), nullptr) << "still on the sign-in step";
    }
    EXPECT_EQ(backend.unusedOneTimeTokens(), 2u) << "the start page's tokens were never spent";
}

// The Google button as the composition root composes it from the build's
// client id, with the identity peer as the provider and the browser peer
// following its redirect to the loopback port: bad answers leave the person
// on the sign-in step with the error shown and nothing stored; a good one
// signs in.
class GoogleSignInFlowTest : public OnboardingFlowTest {
protected:
    void SetUp() override {
        if (core::AppConfig::current().googleClientID.empty()) GTEST_SKIP() << "the build names no Google client";
        // The process's transport, as the application installs it at start-up.
        http::setSharedNetworking(platform::HTTPSession::make());
        OnboardingFlowTest::SetUp();
    }
    void TearDown() override {
        OnboardingFlowTest::TearDown();
        http::setSharedNetworking(nullptr);
    }
    SignInViewDependencies signInViews() override {
        core::AppConfig config = core::AppConfig::current();
        config.apiURL = backend.baseURL();
        config.googleAuthorizationURL = identity.authorizationURL();
        config.googleTokenURL = identity.tokenURL();
        return app::CompositionRoot::signInViewDependencies(config, browserWorkspace(), relay);
    }
    fernhollowlogger::testing::ScopedCapturingLog log;
    peers::IdentityPeer identity{{.clientID = core::AppConfig::current().googleClientID,
                                  .clientSecret = core::AppConfig::current().googleClientSecret}};
};

TEST_F(GoogleSignInFlowTest, BadProviderAnswersStayOnTheSignInStepWithTheirErrorAndAGoodOneSignsIn) {
    SignInStepView* signIn = nullptr;
    ASSERT_TRUE(runUntil([&] { return (signIn = shown<SignInStepView>(OnboardingStepID::signIn)) != nullptr; }));
    if (signIn->ageConfirmation()) signIn->ageConfirmation()->click();
    auto* google = signIn->googleButton();
    ASSERT_NE(google, nullptr);
    ASSERT_TRUE(runUntil([&] { return google->isEnabled(); }));
    const auto onSignInStillSignedOut = [&] {
        EXPECT_EQ(coordinator->phase().kind(), Kind::loggedOut);
        EXPECT_NE(shown<SignInStepView>(OnboardingStepID::signIn), nullptr);
        EXPECT_FALSE(storedSession()) << "no session was stored";
    };

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string shown;
        const char* shot;
    };
    const std::vector<Case> cases{
        {"no code", [&] { identity.answerAuthorize(peers::AuthorizeAnswer::noCode); }, platform::OAuthLoopbackError(-14).what(),
         "google-no-code.png"},
        {"no identity token", [&] { identity.answerToken(peers::TokenAnswer::noIdToken); },
         ui::Strings::loginErrorInvalidToken().resolved(), "google-no-token.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        google->click();
        ASSERT_TRUE(runUntil([&] { return shownError() == c.shown && google->isEnabled(); })) << shownError().value_or("none");
        ASSERT_TRUE(runUntil([&] { return signIn->toast()->schedule().shownText() == c.shown; })) << "the error is on screen";
        onSignInStillSignedOut();
        signIn = shown<SignInStepView>(OnboardingStepID::signIn);
        ASSERT_NE(signIn, nullptr);
        google = signIn->googleButton();
        shot(c.shot);
    }

    // A redirect with another state is refused and the attempt waits on; a
    // second press gives it up without an error.
    identity.answerAuthorize(peers::AuthorizeAnswer::wrongState);
    const auto toasts = signIn->toast()->schedule().generation();
    google->click();
    const auto refused = [&] {
        for (const auto& line : log->lines()) {
            if (line.find("not this attempt's redirect") != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntil(refused)) << "the browser reached the loopback port";
    EXPECT_TRUE(google->model().isPerformingSignIn());
    onSignInStillSignedOut();
    google->click();
    // The given-up attempt's outcome goes through the login step too, which
    // holds the buttons for a moment after the attempt has ended: the next
    // press waits for the button to take presses again, as a click would.
    ASSERT_TRUE(runUntil([&] { return !google->model().isPerformingSignIn() && google->isEnabled(); }));
    EXPECT_EQ(signIn->toast()->schedule().generation(), toasts) << "giving up shows nothing";
    onSignInStillSignedOut();

    // The provider's good answer: the backend signs the person in and the flow moves on.
    google->click();
    ASSERT_TRUE(runUntil([&] { return shown<HotkeysStepView>(OnboardingStepID::hotkeys) != nullptr; })) << [&] {
        // What the sign-in said on its way, for a failure that shows no error.
        std::string said = shownError().value_or("no error");
        for (const auto& line : log->lines()) said += "\n" + line;
        return said;
    }();
    EXPECT_EQ(coordinator->phase().kind(), Kind::sessionPending);
    EXPECT_EQ(identity.issuedIDTokens().size(), 1u);
    EXPECT_TRUE(runUntil([&] { return storedSession(); })) << "the session is kept";
    shot("google-signed-in.png");
}

}  // namespace
}  // namespace lumora::onboarding
