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

    // Closing the last window quits the loop.
    int status = QApplication::exec();
    channel.reset();
    lumora::http::setSharedNetworking(nullptr);
    LoggerSystem::flush();
    return status;
}
