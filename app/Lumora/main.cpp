#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QLabel>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/ProcessLogging.h"
#include "Foundation/URLComponents.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "Lumora/CommandLine.h"
#include "Lumora/NativeHostRenderer.h"
#include "Lumora/TerminationSignals.h"
#include "MainLoop/QtMainExecutor.h"
#include "RenderingHost/RenderProcessLauncher.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"
#include "Accessibility/PortalAccessibilitySettings.h"
#include "UIComponents/widgets/ReduceMotion.h"
#include "UserActivity/LinuxUserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/X11Display.h"

using lumora::app::CommandLine;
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
// gets a little while to take the link.
bool handOverToAStartingCopy(const std::filesystem::path& channel, const std::string& url) {
    const auto deadline = std::chrono::steady_clock::now() + InstanceChannel::connectionDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (InstanceChannel::handOver(channel, url)) return true;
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
    // Started by the desktop's URL-scheme handler: the running copy takes the
    // link and this process ends before it opens any window.
    const std::filesystem::path channelPath = InstanceChannel::defaultPath();
    if (withLink && InstanceChannel::handOver(channelPath, command.url)) return finish(0);

    // From here a signal quits through the main loop, so the socket goes with us.
    const std::unique_ptr<lumora::app::TerminationSignals> termination = lumora::app::TerminationSignals::install();
    const auto openedURLs = std::make_shared<lumora::platform::OpenedURLRelay>();
    InstanceChannel::Listening listening = InstanceChannel::listen(channelPath, openedURLs);
    switch (listening.outcome) {
        case InstanceChannel::Outcome::listening: break;
        case InstanceChannel::Outcome::alreadyRunning:
            if (!withLink) {
                // Bringing the running copy forward comes with its windows.
                std::puts("Lumora is already running");
                return finish(0);
            }
            if (handOverToAStartingCopy(channelPath, command.url)) return finish(0);
            lifecycle.error([] { return std::string("The running Lumora did not take the link"); });
            return finish(1);
        case InstanceChannel::Outcome::unsafeFolder:
        case InstanceChannel::Outcome::failed:
            // The channel has said why; a second copy beside the first is no way out.
            return finish(1);
    }
    std::unique_ptr<InstanceChannel> channel = std::move(listening.channel);
    lifecycle.info([] {
        return std::string("Lumora ") + version + " (" + flavour + " build) starting; backend " + backendHost();
    });

    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumora");
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    // The one HTTP session of the process: every backend facade sends over it.
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());

    std::optional<QSocketNotifier> signalNotifier;
    if (termination) {
        signalNotifier.emplace(termination->fd(), QSocketNotifier::Read);
        QObject::connect(&*signalNotifier, &QSocketNotifier::activated, [&] {
            const std::optional<int> number = termination->take();
            lifecycle.info([&] { return "Quitting on signal " + std::to_string(number.value_or(0)); });
            QApplication::quit();
        });
    }

    // The link this run started with; nothing waits for one yet.
    if (withLink) openedURLs->open(command.url);

    // Reduce motion as the desktop asks; declared before the window, which it outlives.
    auto accessibility = std::make_shared<lumora::platform::PortalAccessibilitySettings>(QDBusConnection::sessionBus());
    QWidget window;
    window.setWindowTitle("Lumora");
    lumora::uicomponents::followReduceMotion(&window, accessibility);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Lumora"), 0, Qt::AlignCenter);
    window.resize(480, 320);
    window.show();

    // The renderer host: the character window and the renderer process.
    lumora::app::NativeHostRenderer::Options hostOptions;
    hostOptions.rendererExecutable = lumora::renderinghost::RenderProcessLauncher::besideThisExecutable();
    hostOptions.defaults = lumora::platform::standardUserDefaults();
    hostOptions.display = std::shared_ptr<lumora::windowsystem::X11Display>(lumora::windowsystem::X11Display::open());
    hostOptions.activityProbe =
        std::make_shared<lumora::platform::LinuxUserActivityProbe>(hostOptions.display, QDBusConnection::sessionBus());
    hostOptions.main = lumora::concurrencykit::mainExecutor();
    hostOptions.clock = lumora::concurrencykit::Clock::system();
    auto host = lumora::app::NativeHostRenderer::make(std::move(hostOptions));
    host->closed = [&lifecycle] {
        lifecycle.error([] { return std::string("The renderer ended; quitting"); });
        QApplication::quit();
    };
    host->characterWindow().show();
    host->launch({});

    // Closing the last window quits the loop (the character window does not count).
    int status = QApplication::exec();
    // The renderer's part of quitting runs on the main loop to its end.
    {
        auto stopping = lumora::concurrencykit::spawn(lumora::concurrencykit::mainExecutor(),
                                                      lumora::app::NativeHostRenderer::shutdown(host));
        QEventLoop loop;
        while (!stopping.isDone()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    host.reset();
    signalNotifier.reset();
    channel.reset();
    lumora::http::setSharedNetworking(nullptr);
    return finish(status);
}
