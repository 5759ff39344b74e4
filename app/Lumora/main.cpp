#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/ProcessLogging.h"
#include "Foundation/FreeMemory.h"
#include "Foundation/URLComponents.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "Hotkeys/HotkeyBindings.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Config/AppConfig.h"
#include "Core/Config/InfoPlist.h"
#include "Core/Models/RemoteInferenceModelsRepository.h"
#include "Settings/AppUpdateEvents.h"
#include "Workspace/Workspace.h"
#include "Lumora/AppBootstrap.h"
#include "Lumora/AppCommands.h"
#include "Lumora/CommandLine.h"
#include "Lumora/CompositionRoot.h"
#include "Lumora/NativeHostApplicationDelegate.h"
#include "Lumora/NativeHostRenderer.h"
#include "Lumora/NativeHostUpdater.h"
#include "Lumora/ProgramLayout.h"
#include "Lumora/UpdateWindows.h"
#include "LSResourcesMac/LSResourcesMac.h"
#include "Lumora/TerminationSignals.h"
#include "MainLoop/QtMainExecutor.h"
#include "Onboarding/widgets/OnboardingWindow.h"
#include "RemoteConfig/RemoteConfig.h"
#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"
#include "UserActivity/LinuxUserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "MainSession/AppCoordinator.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/WindowPlacement.h"
#include "WindowSystem/X11Display.h"

using lumora::app::CommandLine;
using lumora::app::NativeHostApplicationDelegate;
using lumora::fernhollowlogger::Logger;
using lumora::fernhollowlogger::LoggerSystem;
using lumora::platform::InstanceChannel;

namespace {

// The build's facts, from its configuration (CMake).
constexpr const char* version = LUMORA_VERSION;
constexpr const char* flavour = LUMORA_BUILD_FLAVOUR;
constexpr const char* scheme = LUMORA_CALLBACK_SCHEME;

// The configured backend's host, for the start-up line: never its path.
std::string backendHost() {
    const auto components = lumora::platform::URLComponents::parse(LUMORA_BACKEND_URL);
    const auto host = components ? components->host() : std::nullopt;
    return host.value_or("<none>");
}

// A copy that holds the lock but does not listen yet is still starting: it
// gets a little while to take the message.
template <class Send>
bool sendToAStartingCopy(Send send) {
    const auto deadline = std::chrono::steady_clock::now() + InstanceChannel::connectionDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (send()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int finish(int status) {
    LoggerSystem::flush();
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    lumora::platform::useFewMallocArenas();
    lumora::platform::mapLargeBlocksAlways();
    // Before any thread exists, so that every thread inherits the mask and the
    // three signals reach only the main loop's descriptor.
    const bool signalsBlocked = lumora::app::TerminationSignals::block();

    const CommandLine command = lumora::app::parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc), scheme);
    switch (command.action) {
        case CommandLine::Action::help:
            std::fputs(lumora::app::usageText(scheme).c_str(), stdout);
            return 0;
        case CommandLine::Action::version:
            std::printf("Lumora %s (%s build)\n", version, flavour);
            return 0;
        case CommandLine::Action::error:
            std::fprintf(stderr, "lumora: %s\nTry 'lumora --help'.\n", command.error.c_str());
            return 2;
        case CommandLine::Action::run:
        case CommandLine::Action::handOver: break;
    }

    lumora::fernhollowlogger::bootstrapProcessLogging();
    Logger lifecycle("app-lifecycle");
    const bool withLink = command.action == CommandLine::Action::handOver;
    const auto handOver = [&] { return InstanceChannel::handOver(InstanceChannel::defaultPath(), command.url); };
    const auto reopen = [] { return InstanceChannel::requestReopen(InstanceChannel::defaultPath()); };
    // Started by the desktop's URL-scheme handler: the running copy takes the
    // link and this process ends before it opens any window.
    const std::filesystem::path channelPath = InstanceChannel::defaultPath();
    if (withLink && handOver()) return finish(0);

    // The channel's reopen requests reach the windows on the main loop, once launched.
    std::atomic<bool> launched{false};
    const auto openedURLs = std::make_shared<lumora::platform::OpenedURLRelay>();
    InstanceChannel::Listening listening = InstanceChannel::listen(channelPath, openedURLs, [&launched] {
        if (!launched.load()) return;
        lumora::concurrencykit::mainExecutor()->enqueue([] { NativeHostApplicationDelegate::applicationShouldHandleReopen(); });
    });
    switch (listening.outcome) {
        case InstanceChannel::Outcome::listening: break;
        case InstanceChannel::Outcome::alreadyRunning:
            if (!withLink) {
                // The running copy brings its windows forward.
                if (!reopen() && !sendToAStartingCopy(reopen)) {
                    lifecycle.error([] { return std::string("The running Lumora did not answer"); });
                    return finish(1);
                }
                std::puts("Lumora is already running");
                return finish(0);
            }
            if (sendToAStartingCopy(handOver)) return finish(0);
            lifecycle.error([] { return std::string("The running Lumora did not take the link"); });
            return finish(1);
        case InstanceChannel::Outcome::unsafeFolder:
        case InstanceChannel::Outcome::failed:
            // The channel has said why; a second copy beside the first is no way out.
            return finish(1);
    }
    std::unique_ptr<InstanceChannel> channel = std::move(listening.channel);

    // The X11 desktop unless Qt is told otherwise; without a display there is
    // nothing to show the character on.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    std::shared_ptr<lumora::windowsystem::X11Display> display(lumora::windowsystem::X11Display::open());
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !display) {
        channel.reset();
        std::fprintf(stderr, "lumora: cannot open the X display '%s'\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return finish(1);
    }
    lifecycle.info([] {
        return std::string("Lumora ") + version + " (" + flavour + " build) starting; backend " + backendHost();
    });

    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumora");
    // The desktop entry's name and its icon, which every window carries.
    QApplication::setDesktopFileName("lumora");
    QApplication::setWindowIcon(lumora::lsresourcesmac::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(NativeHostApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    // The one HTTP session of the process: every backend facade sends over it.
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());

    // The renderer host: the character window and the renderer process.
    lumora::app::NativeHostRenderer::Options hostOptions;
    hostOptions.rendererExecutable = lumora::app::ProgramLayout::ofThisProgram().renderer();
    hostOptions.defaults = lumora::platform::standardUserDefaults();
    hostOptions.display = display;
    hostOptions.activityProbe =
        std::make_shared<lumora::platform::LinuxUserActivityProbe>(hostOptions.display, QDBusConnection::sessionBus());
    hostOptions.main = lumora::concurrencykit::mainExecutor();
    hostOptions.clock = lumora::concurrencykit::Clock::system();
    // The model store's installed folder reaches the renderer at each launch.
    const auto models = lumora::app::CompositionRoot::makeModelRepository();
    if (models) hostOptions.installedModelsFolder = models->installedFolder();
    auto host = lumora::app::NativeHostRenderer::make(std::move(hostOptions));

    // The update check, only where the build names a feed and its key
    // (neither flavour does yet): results show in a window and reach the
    // settings' updates row.
    const auto updateEvents = std::make_shared<lumora::settings::AppUpdateEvents>();
    const auto desktop = lumora::platform::makeDesktopWorkspace();
    std::optional<lumora::concurrencykit::TaskHandle<bool>> opening;
    lumora::app::UpdateWindows updateWindows([&opening, desktop](const std::string& url) {
        opening = lumora::concurrencykit::spawn(lumora::concurrencykit::mainExecutor(), desktop->open(url));
    });
    lumora::app::NativeHostUpdater::Options updaterOptions;
    const auto& info = lumora::core::InfoPlist::main();
    updaterOptions.feedURL = info.string("LMUpdateFeedURL").value_or("");
    updaterOptions.publicKey = info.string("LMUpdateFeedPublicKey").value_or("");
    updaterOptions.currentBuild = lumora::core::AppConfig::current().buildNumber;
    updaterOptions.main = lumora::concurrencykit::mainExecutor();
    updaterOptions.clock = lumora::concurrencykit::Clock::system();
    updaterOptions.present = [&updateWindows, updateEvents](const lumora::app::NativeHostUpdater::Result& result,
                                                           bool userInitiated) {
        lumora::app::reportUpdateResult(*updateEvents, result, userInitiated);
        updateWindows.present(result);
    };
    const auto updater = lumora::app::NativeHostUpdater::make(std::move(updaterOptions));
    if (!updater) lifecycle.info([] { return std::string("update checks are off: the build configuration names no update feed"); });

    // The titled windows: declared once the coordinator exists, but known to
    // the surfaces (the side menu opens settings) from their making.
    auto windows = std::make_shared<lumora::windowmanagement::AppWindows>();

    NativeHostApplicationDelegate::Launch launch;
    if (updater) {
        launch.startUpdater = [updater] { updater->start(); };
        launch.checkForUpdates = [weak = std::weak_ptr(updater)] {
            if (auto held = weak.lock()) held->checkForUpdates();
        };
    }
    launch.bootstrap = [](const std::shared_ptr<lumora::macosrendering::RemoteTraceHeaders>& traces) {
        return lumora::app::AppBootstrap::run(lumora::core::AppConfig::current(), traces,
                                              lumora::platform::standardUserDefaults());
    };
    launch.remoteConfig = [] { return &lumora::remoteconfig::RemoteConfig::store(); };
    launch.compose = [updateEvents, weakWindows = std::weak_ptr(windows)](const std::shared_ptr<lumora::macosrendering::MacOSRenderingEngine>& engine,
                                    lumora::renderinghost::CharacterWindow& window, std::function<void()> checkForUpdates,
                                    std::function<void()> quit) {
        auto services = lumora::app::CompositionRoot::processServices(std::move(quit));
        services.features.updateEvents = updateEvents;
        services.features.windows = weakWindows;
        return lumora::app::CompositionRoot::makeWindowCoordinator(engine, window, std::move(checkForUpdates),
                                                                   std::move(services));
    };
    launch.terminate = [] { QCoreApplication::exit(0); };
    const std::function<void()> checkForUpdates = launch.checkForUpdates;
    auto delegate = NativeHostApplicationDelegate::make(host, std::move(launch));

    std::optional<QSocketNotifier> signalNotifier;
    const std::unique_ptr<lumora::app::TerminationSignals> termination =
        signalsBlocked ? lumora::app::TerminationSignals::install() : nullptr;
    if (termination) {
        signalNotifier.emplace(termination->fd(), QSocketNotifier::Read);
        QObject::connect(&*signalNotifier, &QSocketNotifier::activated, [&] {
            while (const std::optional<int> number = termination->take()) {
                if (delegate->isTerminating()) {
                    lifecycle.info([&] { return "Signal " + std::to_string(*number) + " during the quit"; });
                    continue;
                }
                lifecycle.info([&] { return "Quitting on signal " + std::to_string(*number); });
                delegate->applicationShouldTerminate();
            }
        });
    }

    // The link this run started with; nothing waits for one yet.
    if (withLink) openedURLs->open(command.url);

    // Before the coordinator starts, so the first onboarding step has its view.
    lumora::app::CompositionRoot::registerOnboardingViews(openedURLs);
    delegate->applicationDidFinishLaunching();
    std::optional<lumora::app::CompositionRoot::ModelRepositoryActivation> modelActivation;
    if (models && delegate->coordinator()) {
        modelActivation.emplace(models, delegate->coordinator()->appCoordinator()->appLifecycleMonitor());
    }
    // The titled windows and the application's commands over the coordinator;
    // the onboarding window follows its surface from here on.
    auto onboardingScene = lumora::app::CompositionRoot::onboardingScene(delegate->coordinator());
    lumora::app::CompositionRoot::declareAppWindows(
        *windows, lumora::app::CompositionRoot::appWindowKit(delegate->coordinator(), onboardingScene.get()));
    // Settings and the diary open beside the character, which stands above them.
    windows->keepClearOf([weak = std::weak_ptr(delegate->coordinator())](
                             std::string_view id) -> std::optional<lumora::windowsystem::Rect> {
        const auto coordinator = weak.lock();
        const auto& character = coordinator ? coordinator->characterWindow() : nullptr;
        const auto modes = coordinator ? coordinator->surface<lumora::windowmanagement::ViewModeSurface>() : nullptr;
        if (!character || !character->isVisible() || !modes || id == lumora::windowmanagement::AppWindowID::onboarding)
            return std::nullopt;
        const auto mode = modes->currentMode();
        return lumora::windowmanagement::charactergeometry::coveredArea(
            character->frame(), !lumora::windowmanagement::hidesBackground(mode), lumora::windowmanagement::isFullscreenKind(mode));
    });
    onboardingScene->present(windows);
    std::optional<lumora::app::AppCommands> commands;
    commands.emplace(delegate->coordinator(), windows,
                     lumora::app::AppCommands::Actions{.checkForUpdates = checkForUpdates,
                                                       .quit = delegate->deferredQuit()});
    if (!commands->attachToStatusItem()) lifecycle.info([] { return std::string("No tray: the menu's commands are the shortcuts"); });
    launched = true;
    int status = QApplication::exec();
    // Ended otherwise than by the delegate (the session's end): the same quit, to its end.
    if (!delegate->hasTerminated()) {
        delegate->applicationShouldTerminate();
        QEventLoop loop;
        while (!delegate->hasTerminated()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    launched = false;
    modelActivation.reset();
    commands.reset();
    onboardingScene.reset();
    windows.reset();
    channel.reset();
    delegate.reset();
    host.reset();
    // The hotkeys' desktop session closes while the bus is still there.
    lumora::hotkeys::HotkeyBindings::installShared(nullptr);
    signalNotifier.reset();
    // Before the network sessions go: a retry or a late trigger must not start
    // a download on a session that is shutting down.
    if (models) {
        auto stopping = lumora::concurrencykit::spawn(models->executor(), models->stop(), {.name = "models stop"});
        auto stopped = std::make_shared<std::promise<void>>();
        auto done = stopped->get_future();
        lumora::concurrencykit::spawn(
            lumora::concurrencykit::globalExecutor(),
            [](lumora::concurrencykit::TaskHandle<void> stopping, std::shared_ptr<std::promise<void>> stopped)
                -> lumora::concurrencykit::Task<void> {
                co_await stopping.value();
                stopped->set_value();
            }(stopping, stopped));
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            lifecycle.warning([] { return std::string("The model repository did not stop in time"); });
    }
    lumora::http::setSharedNetworking(nullptr);
    // Exchanges in flight (the packs' downloads among them) end now, and the
    // model repository's last callbacks (an install's digests) run before the
    // exit tears down OpenSSL under them.
    lumora::platform::HTTPSession::shutDownAll();
    if (models) {
        auto drained = std::make_shared<std::promise<void>>();
        auto done = drained->get_future();
        models->executor()->enqueue([drained] { drained->set_value(); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            lifecycle.warning([] { return std::string("The model repository was still busy at exit"); });
    }
    return finish(status);
}
