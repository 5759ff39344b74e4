// The stand-in renderer: started by the host with "-renderingChannelFD" "3".
// With a display it shows its figure in a window of its own and announces the
// window as its layer; headless it announces no layer and answers the rest.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include <filesystem>

#include "FaultMode.h"
#include "Foundation/FreeMemory.h"
#include "HeadlessBackend.h"
#include "motion/MotionBackend.h"
#include "RenderingProtocol/ProtocolConstants.h"
#include "SceneRunner.h"

#ifdef LUMORA_SCENERUNNER_QT
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "FigureWindow.h"
#include "ScreenSaverKeeper.h"
#include "render/FigureRenderer.h"
#include "characters/CharacterModels.h"

#include <xcb/xcb.h>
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

// A killed host leaves no renderer behind: this process gets SIGTERM when
// its parent goes. A parent that went before the request is seen by its id:
// then the renderer ends at once.
bool followParent() {
    const char* text = std::getenv(renderingprotocol::RenderingChannelHandoff::parentVariable);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return true;
    if (!text || !*text) return true;
    char* end = nullptr;
    const long expected = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || expected <= 0) return true;
    return ::getppid() == static_cast<pid_t>(expected);
}

// LUMORA_SCENERUNNER_MOTION "on" or "off" overrides the default: motion
// where the figure is drawn, none headless.
bool motionWanted(bool drawn) {
    const char* text = std::getenv("LUMORA_SCENERUNNER_MOTION");
    if (!text || !*text) return drawn;
    if (std::strcmp(text, "on") == 0) return true;
    if (std::strcmp(text, "off") == 0) return false;
    std::cerr << "scenerunner: LUMORA_SCENERUNNER_MOTION=" << text << " is neither on nor off\n";
    return drawn;
}

#ifdef LUMORA_SCENERUNNER_QT
// The launcher preloads the keep-awake interposer, which swallows the screen
// saver resets the X libraries would otherwise send.
bool napGuardMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libNapGuard.so") != std::string::npos) return true;
    return false;
}
#endif

#ifdef LUMORA_SCENERUNNER_QT
// The topmost viewable top-level window another client made (by the client
// base of its id), else the root: what a faulty renderer announces as its layer.
std::uint32_t someoneElsesWindow() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    std::uint32_t found = root;
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) {
            if ((children[i] & ~setup->resource_id_mask) == setup->resource_id_base) continue;
            auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) {
                found = children[i];
                break;
            }
        }
        std::free(tree);
    }
    return found;
}
#endif

// The libraries are built beside the executable.
std::string libraryFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

std::shared_ptr<scenerunner::SceneBackend> withMotion(std::shared_ptr<scenerunner::SceneBackend> backend, bool drawn,
                                                      std::shared_ptr<scenerunner::motion::MotionBackend>* motion) {
    if (!motionWanted(drawn)) return backend;
    *motion = std::make_shared<scenerunner::motion::MotionBackend>(std::move(backend), libraryFolder());
    return *motion;
}

}  // namespace

int main(int argc, char** argv) {
    lumora::platform::useFewMallocArenas();
    if (!followParent()) {
        std::cerr << "scenerunner: the host ended before the renderer started\n";
        return 70;
    }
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
    scenerunner::render::FigureRenderer::chooseSoftwareThreads();
    QGuiApplication app(argc, argv);
    std::shared_ptr<scenerunner::SceneBackend> backend;
    std::unique_ptr<scenerunner::FigureWindow> window;
    std::unique_ptr<scenerunner::ScreenSaverKeeper> screenSaver;
    QTimer screenSaverTimer;
    std::shared_ptr<scenerunner::motion::MotionBackend> motion;
    if (QGuiApplication::platformName() == "xcb") {
        window = std::make_unique<scenerunner::FigureWindow>();
        // The characters' models: from the bundles folder the host names, or
        // the one built beside the renderer.
        window->setModelSource(
            [beside = std::filesystem::path(libraryFolder()) / "bundles" / "models"](const std::string& characterId,
                                                                                   const std::string& assetBundles) {
                return std::optional(scenerunner::characters::characterModel(
                    scenerunner::characters::modelsFolders(assetBundles, beside), characterId));
            },
            scenerunner::characters::builtInModel);
        window->show();
        auto figure = std::make_shared<scenerunner::FigureBackend>(window.get());
        if (options.fault == scenerunner::FaultMode::foreignLayer) figure->announceInstead(someoneElsesWindow());
        backend = withMotion(std::move(figure), true, &motion);
        if (motion) {
            window->setMotion([motion = motion.get()] { return motion->frame(); },
                              [motion = motion.get()] { return motion->capture() && (motion->capture()->tapping() || motion->capture()->watching()); });
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                motion->setScreen(screen->geometry().width(), screen->geometry().height());
            motion->setPixelRatio(window->devicePixelRatio());
            QObject::connect(window.get(), &QWindow::screenChanged, [window = window.get(), weak = std::weak_ptr(motion)] {
                if (const auto motion = weak.lock()) motion->setPixelRatio(window->devicePixelRatio());
            });
        }
        if (!napGuardMapped())
            std::cerr << "scenerunner: libNapGuard.so is not loaded: the screen saver's resets reach the display\n";
        // The figure moves while the user watches: keep the screen saver away,
        // from the moment it is shown.
        screenSaver = std::make_unique<scenerunner::ScreenSaverKeeper>();
        if (screenSaver->hasDisplay()) {
            screenSaver->reset();
            QObject::connect(&screenSaverTimer, &QTimer::timeout, [keeper = screenSaver.get()] { keeper->reset(); });
            screenSaverTimer.start(30'000);
        }
    } else {
        backend = withMotion(std::make_shared<scenerunner::HeadlessBackend>(400, 600), false, &motion);
    }
    options.exit = [](int code) {
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    auto runner = scenerunner::SceneRunner::make(backend, std::move(options));
    runner->start();
    const int status = app.exec();
    runner.reset();
    window.reset();
    if (motion) {
        motion->stopCapture();
        // The motion library's threads may still be at work: end without
        // running its static destructors under them.
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
#else
    std::promise<int> exitStatus;
    auto done = exitStatus.get_future();
    auto once = std::make_shared<std::once_flag>();
    options.exit = [&exitStatus, once](int code) { std::call_once(*once, [&] { exitStatus.set_value(code); }); };
    std::shared_ptr<scenerunner::motion::MotionBackend> motion;
    auto runner = scenerunner::SceneRunner::make(
        withMotion(std::make_shared<scenerunner::HeadlessBackend>(400, 600), false, &motion), std::move(options));
    runner->start();
    const int status = done.get();
    std::_Exit(status);
#endif
}
