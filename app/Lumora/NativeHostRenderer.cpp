/*
 * Commands from the engine, the activity controller and the window pass through one gate,
 * forward(), and the renderer's events come back through route(). An event or phase change first
 * runs synchronise(), which carries the supervisor's state over to the engine and the activity
 * polling. shutdown() closes the gate by setting stopping_, which also keeps launch() and closed()
 * from acting, and then awaits the supervisor's quit.
 */
#include "Lumora/NativeHostRenderer.h"

#include <nlohmann/json.hpp>

#include <variant>

#include "ConcurrencyKit/MainThread.h"
#include "Lumora/NativeHostActivityController.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterFrameView.h"
#include "RenderingHost/widgets/CharacterWindow.h"

namespace lumora::app {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace rh = renderinghost;

// The header only declares this type, so code elsewhere cannot construct one; hosts therefore come
// from make(), which has run install() before handing them out.
struct NativeHostRenderer::Token {};

namespace {

// The alpha of the renderer's background that a command sets, if it sets one
// (a setting, or a launch configuration's "backgroundAlpha").
std::optional<float> backgroundAlphaOf(const rp::RenderingCommand& command) {
    if (const auto* setting = command.as<rp::renderingcommand::CharacterSetting>()) {
        if (const auto* alpha = std::get_if<rp::charactersetting::BackgroundAlpha>(&setting->setting.value)) return alpha->alpha;
    }
    if (const auto* load = command.as<rp::renderingcommand::LoadCharacter>(); load && load->launchConfig) {
        // With exceptions off, malformed JSON gives a discarded value that is not an object, so it
        // ends as no alpha. A number such as 0.5 is returned, while the string "0.5" fails the
        // number test and gives none.
        const auto config = nlohmann::json::parse(*load->launchConfig, nullptr, false);
        if (config.is_object()) {
            const auto alpha = config.find("backgroundAlpha");
            if (alpha != config.end() && alpha->is_number()) return alpha->get<float>();
        }
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<NativeHostRenderer> NativeHostRenderer::make(Options options) {
    auto host = std::make_shared<NativeHostRenderer>(Token{}, std::move(options));
    // Done after construction because weak_from_this() is empty until the shared pointer exists;
    // handlers made in the constructor would never reach the host.
    host->install();
    return host;
}

NativeHostRenderer::NativeHostRenderer(Token, Options options)
    : options_(std::move(options)),
      remoteTraces_(std::make_shared<macosrendering::RemoteTraceHeaders>()),
      characterWindow_(std::make_unique<rh::CharacterWindow>(options_.defaults, options_.display)),
      supervisor_(rh::RenderProcessSupervisor::make(rh::RenderProcessLauncher{options_.rendererExecutable}, options_.main,
                                                    options_.clock)) {
    concurrencykit::assertMainThread();
}

NativeHostRenderer::~NativeHostRenderer() = default;

void NativeHostRenderer::install() {
    std::weak_ptr<NativeHostRenderer> weak = weak_from_this();
    supervisor_->receivedEvent = [weak](const rp::RenderingEvent& event) {
        if (auto self = weak.lock()) self->route(event);
    };
    supervisor_->phaseChanged = [weak](const rh::RenderProcessPhase& phase) {
        if (auto self = weak.lock()) self->phaseChanged(phase);
    };
    auto* view = characterWindow_->frameView();
    // Only the running renderer's windows may be hosted.
    view->rendererProcessID = [weak]() -> std::optional<std::int32_t> {
        auto self = weak.lock();
        return self ? self->supervisor_->phase().pid() : std::nullopt;
    };
    view->pointerChanged = [weak](const rp::PointerState& pointer) {
        if (auto self = weak.lock()) self->forward(rp::renderingcommand::Pointer{pointer});
    };
    characterWindow_->setFrameChanged([weak](const rp::ScreenRect& frame) {
        if (auto self = weak.lock()) self->forward(rp::renderingcommand::SetCharacterWindowFrame{frame});
    });
}

const std::shared_ptr<macosrendering::MacOSRenderingEngine>& NativeHostRenderer::engine() {
    if (!engine_) {
        engine_ = std::make_shared<macosrendering::MacOSRenderingEngine>(
            remoteTraces_, [weak = weak_from_this()](rp::RenderingCommand command) {
                if (auto self = weak.lock()) self->forward(std::move(command));
            });
    }
    return engine_;
}

const std::shared_ptr<NativeHostActivityController>& NativeHostRenderer::activity() {
    if (!activity_) {
        activity_ = std::make_shared<NativeHostActivityController>(
            [weak = weak_from_this()](rp::RenderingCommand command) {
                if (auto self = weak.lock()) self->forward(std::move(command));
            },
            options_.activityProbe, options_.main, options_.clock);
    }
    return activity_;
}

// Once stopping, commands are dropped whatever their source; the quit itself goes straight to the
// supervisor. A command without an alpha leaves the view's background state alone, an alpha of 0
// marks it hidden and 0.2 marks it shown.
void NativeHostRenderer::forward(rp::RenderingCommand command) {
    if (stopping_) return;
    // The window learns of a background shown or hidden before the renderer draws it.
    if (const auto alpha = backgroundAlphaOf(command)) characterWindow_->frameView()->setBackgroundShown(*alpha > 0);
    supervisor_->send(std::move(command));
}

void NativeHostRenderer::launch(std::map<std::string, std::string> extraEnvironment) {
    if (stopping_) return;
    // Read at each launch: the folder may have been installed since the last.
    if (options_.installedModelsFolder) {
        if (const auto models = options_.installedModelsFolder->value()) {
            extraEnvironment[modelsDirectoryVariable] = models->string();
        }
    }
    supervisor_->launch(extraEnvironment);
}

// Detection follows the renderer's request while the renderer is ready, and is turned off in other
// phases or while stopping. The second branch tests activity_ instead of calling activity(), so
// that no controller is created just to be disabled.
void NativeHostRenderer::synchronise() {
    engine()->downloadProgress = supervisor_->renderer().downloadProgress;
    if (!stopping_ && supervisor_->phase().kind == rh::RenderProcessPhase::Kind::ready) {
        activity()->setDetectionEnabled(supervisor_->renderer().activityDetectionRequested);
    } else if (activity_) {
        activity_->setDetectionEnabled(false);
    }
}

void NativeHostRenderer::route(const rp::RenderingEvent& event) {
    // Comes before the dispatch, so the engine handles the event with the current download
    // progress.
    synchronise();
    if (const auto* layer = event.as<rp::renderingevent::CharacterLayer>()) {
        characterWindow_->frameView()->showCharacterLayer(layer->contextId);
    } else if (const auto* through = event.as<rp::renderingevent::ClickThrough>()) {
        characterWindow_->frameView()->setClickThrough(through->enabled);
    } else {
        engine()->receive(event);
    }
}

void NativeHostRenderer::phaseChanged(const rh::RenderProcessPhase& phase) {
    // Runs before closed(), so polling is already off when the owner begins its quit. While
    // stopping, the renderer's end is expected and is not reported.
    synchronise();
    using Kind = rh::RenderProcessPhase::Kind;
    if (!stopping_ && (phase.kind == Kind::closed || phase.kind == Kind::failed)) closed();
}

// The host is a by-value parameter of a static method, so the coroutine's frame keeps it alive
// while it waits for the process.
ck::Task<void> NativeHostRenderer::shutdown(std::shared_ptr<NativeHostRenderer> self) {
    // Comes first: events arriving during the wait could otherwise have synchronise() turn
    // detection on again, and the renderer's exit would call closed().
    self->stopping_ = true;
    if (self->activity_) {
        self->activity_->stopFlagObservation();
        self->activity_->detector()->stop();
    }
    co_await self->supervisor_->quit();
}

}  // namespace lumora::app
