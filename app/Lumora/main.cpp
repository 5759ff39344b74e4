#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "MainLoop/QtMainExecutor.h"
#include "URLHandler/InstanceChannel.h"
#include "URLHandler/OpenedURLs.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Lumora/NativeHostRenderer.h"
#include "RenderingHost/RenderProcessLauncher.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "UserActivity/LinuxUserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/X11Display.h"

#include <QDBusConnection>
#include <QEventLoop>

using lumora::fernhollowlogger::Logger;
using lumora::fernhollowlogger::LoggerSystem;

int main(int argc, char* argv[]) {
    using lumora::platform::InstanceChannel;
    // Started by the desktop's URL-scheme handler: the running instance takes
    // the URL and this process ends before it opens any window.
    const std::optional<std::string> openedURL =
        argc > 1 && !InstanceChannel::refusalReason(argv[1]) ? std::optional<std::string>(argv[1]) : std::nullopt;
    const std::optional<std::filesystem::path> channelPath = InstanceChannel::defaultPath();
    if (openedURL && channelPath && InstanceChannel::handOver(*channelPath, *openedURL)) {
        LoggerSystem::flush();
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumora");
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    // The one HTTP session of the process: every backend facade sends over it.
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());

    Logger lifecycle("app-lifecycle");
    lifecycle.info([] { return std::string("Lumora started"); });

    // Later `lumora <url>` runs hand their URLs over here. Without a runtime
    // folder there is no channel.
    const auto openedURLs = std::make_shared<lumora::platform::OpenedURLRelay>();
    std::unique_ptr<InstanceChannel> channel = channelPath ? InstanceChannel::listen(*channelPath, openedURLs) : nullptr;
    if (!channel) lifecycle.warning([] { return std::string("No instance channel: opened links reach no window"); });
    // The URL this run started with; nothing waits for one yet.
    if (openedURL) openedURLs->open(*openedURL);

    QWidget window;
    window.setWindowTitle("Lumora");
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
    channel.reset();
    lumora::http::setSharedNetworking(nullptr);
    LoggerSystem::flush();
    return status;
}
