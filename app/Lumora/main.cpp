#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "MainLoop/QtMainExecutor.h"

using lumora::fernhollowlogger::Logger;
using lumora::fernhollowlogger::LoggerSystem;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumora");
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    // The one HTTP session of the process: every backend facade sends over it.
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());

    Logger lifecycle("app-lifecycle");
    lifecycle.info([] { return std::string("Lumora started"); });

    QWidget window;
    window.setWindowTitle("Lumora");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Lumora"), 0, Qt::AlignCenter);
    window.resize(480, 320);
    window.show();

    // Closing the last window quits the loop.
    int status = QApplication::exec();
    lumora::http::setSharedNetworking(nullptr);
    LoggerSystem::flush();
    return status;
}
