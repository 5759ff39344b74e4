#pragma once

// Ties the open character to the backend's character-controller agent: the
// agent's pushed state becomes scene effects, and what the scene shows is
// reported back. Built once by the app coordinator and kept for the life of
// the process; the session's signed-in backend facade mints the agent tokens.
// Main thread only.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Agent/AgentService.h"
#include "Core/Agent/AgentSubscription.h"
#include "Core/Agent/CharacterVisualStateReporter.h"
#include "Core/Agent/EffectDriver.h"
#include "RenderingContracts/RenderingEvent.h"

namespace lumora::sdk {
class SessionManager;
}
namespace lumora::core {
class AuthorizedAPI;
class ThemeSettings;
}  // namespace lumora::core

namespace lumora::ui {

// A token was asked for while no session is signed in.
class AgentMintUnavailable : public std::runtime_error {
public:
    AgentMintUnavailable() : std::runtime_error("no signed-in session to mint an agent token") {}
};

struct AgentCoordinatorOptions {
    // The agent channel's sockets; without one every connection ends at its first attempt.
    core::AgentSubscription::MakeSocket makeSocket;
    // Lets the token travel over plain ws (an "http" base).
    bool developerBuild = false;
};

class AgentCoordinator : public std::enable_shared_from_this<AgentCoordinator> {
    struct Private {};

public:
    using Options = AgentCoordinatorOptions;

    // Builds the effect driver, the reporter and the agent service, then
    // starts the report task and the scene-event task on the main executor.
    static std::shared_ptr<AgentCoordinator> make(std::shared_ptr<sdk::SessionManager> sessionManager,
                                                  std::string apiBase, std::shared_ptr<core::ThemeSettings> themes,
                                                  Options options = {});
    AgentCoordinator(Private, std::shared_ptr<sdk::SessionManager> sessionManager,
                     std::shared_ptr<core::ThemeSettings> themes);
    ~AgentCoordinator();
    AgentCoordinator(const AgentCoordinator&) = delete;
    AgentCoordinator& operator=(const AgentCoordinator&) = delete;

    const std::shared_ptr<core::AgentService>& agentService() const noexcept { return agentService_; }
    const std::shared_ptr<core::CharacterVisualStateReporter>& visualStateReporter() const noexcept {
        return visualStateReporter_;
    }
    const core::EffectDriver& effectDriver() const noexcept { return *effectDriver_; }

    // The session's facade for agent tokens; null clears it.
    void setSessionAPI(std::shared_ptr<core::AuthorizedAPI> api) { sessionAPI_ = std::move(api); }
    bool hasSessionAPI() const noexcept { return sessionAPI_ != nullptr; }

    // A token source for one character: reads the session facade on the main
    // thread at each call; throws AgentMintUnavailable without one, else the
    // mint call's own failure.
    core::AgentService::TokenProvider tokenSource(std::string characterId);

    // The scene flags the coordinator reports for one scene state: the
    // seasonal flag holds when the outfit is some roster character's theme outfit.
    core::CharacterVisualState visualState(const renderingcontracts::SceneVisualState& sceneState) const;

    // One rendering event as the scene-event task handles it.
    void handle(const renderingcontracts::RenderingEvent& event);

private:
    void start(std::string apiBase, Options options);

    std::shared_ptr<sdk::SessionManager> sessionManager_;
    std::shared_ptr<core::ThemeSettings> themes_;
    std::shared_ptr<core::EffectDriver> effectDriver_;
    std::shared_ptr<core::CharacterVisualStateReporter> visualStateReporter_;
    std::shared_ptr<core::AgentService> agentService_;
    std::shared_ptr<core::AuthorizedAPI> sessionAPI_;
    concurrencykit::TaskHandle<void> reportTask_;
    concurrencykit::TaskHandle<void> eventTask_;
};

}  // namespace lumora::ui
