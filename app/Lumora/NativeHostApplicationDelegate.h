#pragma once

// The application delegate: owns the renderer host and, from the end of
// launching, the window coordinator; runs the launch sequence in its fixed
// order and turns every quit request (the tray menu, the coordinator's
// quitApplication(), the renderer's end, a termination signal) into one
// deferred quit that lets the process end only after the renderer has
// exited. A second request starts nothing. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"

class QWidget;

namespace lumora::macosrendering {
class MacOSRenderingEngine;
class RemoteTraceHeaders;
}
namespace lumora::renderinghost {
class CharacterWindow;
}
namespace lumora::remoteconfig {
class Store;
}
namespace lumora::windowmanagement {
class WindowCoordinator;
}

namespace lumora::app {

class NativeHostRenderer;

class NativeHostApplicationDelegate : public std::enable_shared_from_this<NativeHostApplicationDelegate> {
    struct Private {};

public:
    using Environment = std::map<std::string, std::string>;
    // What the launch sequence calls, each once, in this order.
    struct Launch {
        // The start-up bootstrap over the host's trace store: the renderer's
        // extra environment. None: an empty one.
        std::function<Environment(const std::shared_ptr<macosrendering::RemoteTraceHeaders>&)> bootstrap;
        // Starts the update controller; none: no updater in this build.
        std::function<void()> startUpdater;
        // The update check offered by the menu and the settings; none: no updater.
        std::function<void()> checkForUpdates;
        // The composition root: the coordinator over the host's engine and
        // character window, whose services quit through `quit`.
        std::function<std::shared_ptr<windowmanagement::WindowCoordinator>(
            const std::shared_ptr<macosrendering::MacOSRenderingEngine>& engine, renderinghost::CharacterWindow& window,
            std::function<void()> checkForUpdates, std::function<void()> quit)>
            compose;
        // The store the activity controller follows; none: it is not started.
        std::function<const remoteconfig::Store*()> remoteConfig;
        // Ends the process's main loop once the renderer has exited.
        std::function<void()> terminate;
    };

    static std::shared_ptr<NativeHostApplicationDelegate> make(std::shared_ptr<NativeHostRenderer> renderer, Launch launch);
    NativeHostApplicationDelegate(Private, std::shared_ptr<NativeHostRenderer> renderer, Launch launch);
    ~NativeHostApplicationDelegate();

    // The launch sequence; once.
    void applicationDidFinishLaunching();
    // The deferred quit: the coordinator shuts down, the renderer is asked to
    // quit, and `terminate` runs once its process has exited. Again while a
    // quit is under way: nothing (logged).
    void applicationShouldTerminate();
    // The quit the services get: applicationShouldTerminate after the
    // current main-loop turn.
    std::function<void()> deferredQuit();
    // The application keeps running without windows.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Brings the first visible top-level window that takes focus forward;
    // nothing without one. Always false.
    static bool applicationShouldHandleReopen();
    // The window that reopening brings forward, of the application's
    // top-level windows in their order; null when none qualifies.
    static QWidget* firstReopenableWindow();

    const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator() const noexcept { return coordinator_; }
    const std::shared_ptr<NativeHostRenderer>& renderer() const noexcept { return renderer_; }
    bool isTerminating() const noexcept { return isTerminating_; }
    // The quit under way has ended (terminate was called).
    bool hasTerminated() const noexcept { return terminated_; }
    // Heard when the coordinator appears and when a quit starts.
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    std::shared_ptr<NativeHostRenderer> renderer_;
    Launch launch_;
    std::shared_ptr<windowmanagement::WindowCoordinator> coordinator_;
    bool launched_ = false;
    bool isTerminating_ = false;
    bool terminated_ = false;
    std::optional<concurrencykit::TaskHandle<void>> quitTask_;
    concurrencykit::ChangeObservers observers_;
    fernhollowlogger::Logger log_{"app-lifecycle"};
};

// The dark appearance whatever the desktop's: Fusion with a dark palette.
void applyDarkAppearance();

}  // namespace lumora::app
