#pragma once

// The layer through which the conversation features drive the character: owns
// the rendering-engine manager over the application's engine and makes one
// `Session` per call. Its own operations run on the caller's thread, which is
// the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "RenderingContracts/RenderingEngine.h"
#include "SDK/CharacterLoadPhase.h"
#include "SDK/LaunchConfiguration.h"
#include "SDK/RenderingEngineManager.h"
#include "SDK/Session.h"

namespace lumora::sdk {

class SessionManager {
public:
    using DefaultLaunchConfigProvider = std::function<std::optional<DefaultLaunchConfig>()>;

    struct Options {
        std::shared_ptr<concurrencykit::Clock> clock;  // the manager's polling and the sessions' waits; system when null
        // Where sessions run: the main executor, the global pool for the
        // action queues, and each speech controller's own serial executor.
        Session::Executors executors;
    };

    SessionManager(std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine, Options options = {});

    const std::shared_ptr<RenderingEngineManager>& renderingEngineManager() const noexcept { return manager_; }
    std::optional<DefaultLaunchConfigProvider> defaultLaunchConfigProvider;

    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> renderingEvents() { return manager_->eventsStream(); }
    const CharacterLoadPhase& characterLoadPhase() const noexcept { return manager_->loadPhase(); }
    concurrencykit::Task<void> waitForEngineToLoad() { return manager_->waitForEngineToLoad(); }
    void setRenderingViewHidden(bool hidden) { manager_->setViewHidden(hidden); }
    void changeActiveCamera(std::int64_t cameraIndex);
    void playEffect(const std::string& name) { manager_->playEffect(name); }

    concurrencykit::AsyncStream<renderingcontracts::OffscreenTextureFrame> offscreenFrames();
    void startOffscreenRendering(std::int64_t width, std::int64_t height, std::int64_t framesPerSecond);
    void stopOffscreenRendering();
    void releaseOffscreenTextureFrame();
    void setRenderLoopPaused(bool paused);
    void setLowPowerMode(bool enabled, std::int64_t frameRate);

    // A new session for one call with `character`; without a configuration of
    // its own it takes the provider's, when there is one.
    std::shared_ptr<Session> localSession(const std::string& id, const Character& character,
                                          std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig = nullptr);

private:
    renderingcontracts::OffscreenTextureRendering* offscreen() const;

    std::shared_ptr<RenderingEngineManager> manager_;
    Session::Executors executors_;
};

}  // namespace lumora::sdk
