#include "MainSession/AgentCoordinator.h"

#include <type_traits>
#include <variant>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/ThemeSettings.h"
#include "SDK/SessionManager.h"
#include "UI/UnityCharacterEffectSink.h"

namespace lumora::ui {

namespace ck = concurrencykit;
namespace events = renderingcontracts::renderingevent;

namespace {

// Follows the session manager's events until the stream ends or the coordinator is gone.
ck::Task<void> followEvents(std::weak_ptr<AgentCoordinator> weak,
                            ck::AsyncStream<renderingcontracts::RenderingEvent> stream) {
    while (auto event = co_await stream.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        self->handle(*event);
    }
}

}  // namespace

std::shared_ptr<AgentCoordinator> AgentCoordinator::make(std::shared_ptr<sdk::SessionManager> sessionManager,
                                                         std::string apiBase,
                                                         std::shared_ptr<core::ThemeSettings> themes,
                                                         Options options) {
    auto coordinator = std::make_shared<AgentCoordinator>(Private{}, std::move(sessionManager), std::move(themes));
    coordinator->start(std::move(apiBase), std::move(options));
    return coordinator;
}

AgentCoordinator::AgentCoordinator(Private, std::shared_ptr<sdk::SessionManager> sessionManager,
                                   std::shared_ptr<core::ThemeSettings> themes)
    : sessionManager_(std::move(sessionManager)), themes_(std::move(themes)) {
    concurrencykit::assertMainThread();
}

AgentCoordinator::~AgentCoordinator() {
    reportTask_.cancel();
    eventTask_.cancel();
    if (agentService_) agentService_->disconnectCharacter();
}

void AgentCoordinator::start(std::string apiBase, Options options) {
    std::weak_ptr<sdk::SessionManager> weakManager = sessionManager_;
    effectDriver_ = std::make_shared<core::EffectDriver>(
        std::make_shared<UnityCharacterEffectSink>([weakManager](const std::string& name) {
            if (auto manager = weakManager.lock()) manager->playEffect(name);
        }));
    visualStateReporter_ = core::CharacterVisualStateReporter::make();

    std::weak_ptr<core::EffectDriver> weakDriver = effectDriver_;
    std::weak_ptr<core::CharacterVisualStateReporter> weakReporter = visualStateReporter_;
    agentService_ = core::AgentService::make(
        std::move(apiBase),
        [weakDriver](const std::optional<core::CharacterControllerState>& state) {
            auto driver = weakDriver.lock();
            if (!driver) return;
            if (state) {
                driver->apply(*state);
            } else {
                driver->stopAll();
            }
        },
        [weakReporter] {
            if (auto reporter = weakReporter.lock()) reporter->requestResend();
        },
        std::move(options.makeSocket), options.developerBuild);

    std::weak_ptr<core::AgentService> weakService = agentService_;
    reportTask_ = ck::spawn(ck::mainExecutor(),
                            visualStateReporter_->run([weakService](core::CharacterVisualState state) -> ck::Task<void> {
                                auto service = weakService.lock();
                                if (!service) co_return;
                                co_await service->reportCharacterVisualState(state);
                            }),
                            {.name = "AgentCoordinator.report"});
    if (sessionManager_) {
        eventTask_ = ck::spawn(ck::mainExecutor(), followEvents(weak_from_this(), sessionManager_->renderingEvents()),
                               {.name = "AgentCoordinator.sceneEvents"});
    }
}

core::AgentService::TokenProvider AgentCoordinator::tokenSource(std::string characterId) {
    std::weak_ptr<AgentCoordinator> weak = weak_from_this();
    // Taken here, on the main thread: the provider runs on the agent's own
    // thread, which must not reach for the process-wide slot itself.
    return [weak, main = ck::mainExecutor(), characterId = std::move(characterId)]() -> ck::Task<std::string> {
        co_await ck::on(main);
        std::shared_ptr<core::AuthorizedAPI> api;
        if (auto self = weak.lock()) api = self->sessionAPI_;
        if (!api) throw AgentMintUnavailable();
        co_return co_await api->mintAgentToken(lumoraapi::AgentTarget::character(characterId));
    };
}

core::CharacterVisualState AgentCoordinator::visualState(const renderingcontracts::SceneVisualState& sceneState) const {
    const bool seasonal = sceneState.outfitId && themes_ && !themes_->isThemeUnavailable(*sceneState.outfitId);
    return core::CharacterVisualState::from(
        sceneState, seasonal ? std::optional(core::CharacterTheme::Kind::halloween) : std::nullopt);
}

void AgentCoordinator::handle(const renderingcontracts::RenderingEvent& event) {
    std::visit(
        [this](const auto& value) {
            using E = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<E, events::CharacterLoaded>) {
                visualStateReporter_->sceneDidLoad(value.characterId);
            } else if constexpr (std::is_same_v<E, events::CharacterUnloaded>) {
                visualStateReporter_->sceneDidUnload(value.characterId);
            } else if constexpr (std::is_same_v<E, events::SceneVisualStateChanged>) {
                visualStateReporter_->setShown(visualState(value.state));
            }
        },
        event);
}

}  // namespace lumora::ui
