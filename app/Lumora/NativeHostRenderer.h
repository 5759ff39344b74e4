#pragma once

// The application's renderer host: owns the character window, the renderer
// process supervisor, the trace-header store and, from their first use, the
// rendering engine and the activity controller. It routes the supervisor's
// events and phases to the window, the engine and the activity controller,
// forwards the window's pointer and frame to the renderer, and performs the
// renderer's part of quitting. Main thread only; every handler it installs
// holds it weakly.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/Watch.h"
#include "MacOSRendering/RemoteTraceHeaders.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"

namespace lumora::platform {
class UserActivityProbe;
class UserDefaults;
}
namespace lumora::windowsystem {
class X11Display;
}
namespace lumora::macosrendering {
class MacOSRenderingEngine;
}
namespace lumora::renderinghost {
class CharacterWindow;
class RenderProcessSupervisor;
struct RenderProcessPhase;
}

namespace lumora::app {

class NativeHostActivityController;

class NativeHostRenderer : public std::enable_shared_from_this<NativeHostRenderer> {
public:
    // The child variable that tells the renderer where the on-device models are.
    static constexpr const char* modelsDirectoryVariable = "FERNHOLLOW_COREML_MODELS_DIR";

    struct Options {
        std::filesystem::path rendererExecutable;
        std::shared_ptr<platform::UserDefaults> defaults;
        std::shared_ptr<windowsystem::X11Display> display;  // null without an X11 desktop
        std::shared_ptr<platform::UserActivityProbe> activityProbe;
        std::shared_ptr<concurrencykit::Executor> main;
        std::shared_ptr<concurrencykit::Clock> clock;
        // The model repository's installed folder, read at each launch; none
        // while no model bundle is installed (null: no repository).
        std::shared_ptr<concurrencykit::Watch<std::optional<std::filesystem::path>>> installedModelsFolder;
    };

    static std::shared_ptr<NativeHostRenderer> make(Options options);
    ~NativeHostRenderer();

    // Called when the renderer ends on its own (closed or failed, not quitting).
    std::function<void()> closed = [] {};

    const std::shared_ptr<macosrendering::RemoteTraceHeaders>& remoteTraces() const noexcept { return remoteTraces_; }
    renderinghost::CharacterWindow& characterWindow() const noexcept { return *characterWindow_; }
    renderinghost::RenderProcessSupervisor& supervisor() const noexcept { return *supervisor_; }
    // Created on first use.
    const std::shared_ptr<macosrendering::MacOSRenderingEngine>& engine();
    const std::shared_ptr<NativeHostActivityController>& activity();
    bool isStopping() const noexcept { return stopping_; }

    // Starts the renderer with `extraEnvironment` and the model folder.
    void launch(std::map<std::string, std::string> extraEnvironment);
    // The renderer's part of quitting: nothing more is forwarded, activity
    // stops, and the renderer is unloaded, asked to quit or killed.
    static concurrencykit::Task<void> shutdown(std::shared_ptr<NativeHostRenderer> self);

    struct Token;
    NativeHostRenderer(Token, Options options);

private:
    void install();
    void forward(renderingprotocol::RenderingCommand command);
    void synchronise();
    void route(const renderingprotocol::RenderingEvent& event);
    void phaseChanged(const renderinghost::RenderProcessPhase& phase);

    Options options_;
    std::shared_ptr<macosrendering::RemoteTraceHeaders> remoteTraces_;
    std::shared_ptr<macosrendering::MacOSRenderingEngine> engine_;
    std::unique_ptr<renderinghost::CharacterWindow> characterWindow_;
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor_;
    bool stopping_ = false;
    std::shared_ptr<NativeHostActivityController> activity_;
};

}  // namespace lumora::app
