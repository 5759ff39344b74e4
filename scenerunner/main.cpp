// The stand-in renderer: started by the host with "-renderingChannelFD" "3".
// With a display it shows its figure in a window of its own and announces the
// window as its layer; headless it announces no layer and answers the rest.
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "FaultMode.h"
#include "HeadlessBackend.h"
#include "RenderingProtocol/ProtocolConstants.h"
#include "SceneRunner.h"

#ifdef LUMORA_SCENERUNNER_QT
#include <QGuiApplication>
#include <QTimer>

#include "FigureWindow.h"
#include "ScreenSaverKeeper.h"
#endif

namespace {

using namespace lumora;

int channelDescriptor(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], renderingprotocol::RenderingChannelHandoff::argument) == 0) {
            char* end = nullptr;
            const long value = std::strtol(argv[i + 1], &end, 10);
            if (end && *end == '\0' && value >= 0 && value < 65536) return static_cast<int>(value);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int descriptor = channelDescriptor(argc, argv);
    if (descriptor < 0) {
        std::cerr << "usage: scenerunner " << renderingprotocol::RenderingChannelHandoff::argument << " <fd>\n";
        return 64;
    }
    const char* faultText = std::getenv("LUMORA_SCENERUNNER_FAULT");
    scenerunner::SceneRunner::Options options;
    options.channelDescriptor = descriptor;
    options.fault = scenerunner::faultModeFromText(faultText ? faultText : "");

#ifdef LUMORA_SCENERUNNER_QT
    // Without any display the renderer still answers, headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    std::shared_ptr<scenerunner::SceneBackend> backend;
    std::unique_ptr<scenerunner::FigureWindow> window;
    std::unique_ptr<scenerunner::ScreenSaverKeeper> screenSaver;
    QTimer screenSaverTimer;
    if (QGuiApplication::platformName() == "xcb") {
        window = std::make_unique<scenerunner::FigureWindow>();
        window->show();
        backend = std::make_shared<scenerunner::FigureBackend>(window.get());
        // The figure moves while the user watches: keep the screen saver away,
        // from the moment it is shown.
        screenSaver = std::make_unique<scenerunner::ScreenSaverKeeper>();
        if (screenSaver->hasDisplay()) {
            screenSaver->reset();
            QObject::connect(&screenSaverTimer, &QTimer::timeout, [keeper = screenSaver.get()] { keeper->reset(); });
            screenSaverTimer.start(30'000);
        }
    } else {
        backend = std::make_shared<scenerunner::HeadlessBackend>(400, 600);
    }
    options.exit = [](int code) {
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    auto runner = scenerunner::SceneRunner::make(backend, std::move(options));
    runner->start();
    const int status = app.exec();
    runner.reset();
    return status;
#else
    std::promise<int> exitStatus;
    auto done = exitStatus.get_future();
    auto once = std::make_shared<std::once_flag>();
    options.exit = [&exitStatus, once](int code) { std::call_once(*once, [&] { exitStatus.set_value(code); }); };
    auto runner = scenerunner::SceneRunner::make(std::make_shared<scenerunner::HeadlessBackend>(400, 600), std::move(options));
    runner->start();
    const int status = done.get();
    std::_Exit(status);
#endif
}
