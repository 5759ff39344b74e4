/*
 * Hands a conversation's rendering commands to the shared engine manager and makes sessions that
 * use that same manager. Camera changes pass only while a character scene is active and not
 * loading. The offscreen calls work only when the engine also implements the offscreen interface;
 * otherwise the commands do nothing and the frame stream comes from the manager's empty one.
 */
#include "SDK/SessionManager.h"

#include "ConcurrencyKit/MainThread.h"

namespace lumora::sdk {

namespace rc = renderingcontracts;

SessionManager::SessionManager(std::shared_ptr<rc::RenderingEngine> renderingEngine, Options options)
    : manager_(RenderingEngineManager::make(std::move(renderingEngine), options.clock)),
      executors_(std::move(options.executors)) {
    concurrencykit::assertMainThread();
    // A clock already set in the executors wins; otherwise sessions share the manager's clock
    // setting.
    if (!executors_.clock) executors_.clock = options.clock;
}

void SessionManager::changeActiveCamera(std::int64_t cameraIndex) {
    // A change asked for during a load is dropped, not kept for later.
    if (manager_->characterSceneIdActive() && !manager_->isLoadingCharacter()) {
        manager_->renderingEngine()->changeActiveCamera(cameraIndex);
    }
}

rc::OffscreenTextureRendering* SessionManager::offscreen() const {
    // Null when the engine lacks the interface, so each caller tests the result. The pointer is
    // borrowed from the manager's engine.
    return dynamic_cast<rc::OffscreenTextureRendering*>(manager_->renderingEngine().get());
}

concurrencykit::AsyncStream<rc::OffscreenTextureFrame> SessionManager::offscreenFrames() {
    if (auto* engine = offscreen()) return engine->offscreenFrames();
    return manager_->emptyOffscreenFrames();
}

void SessionManager::startOffscreenRendering(std::int64_t width, std::int64_t height, std::int64_t framesPerSecond) {
    if (auto* engine = offscreen()) engine->startOffscreenRendering(width, height, framesPerSecond);
}

void SessionManager::stopOffscreenRendering() {
    if (auto* engine = offscreen()) engine->stopOffscreenRendering();
}

void SessionManager::releaseOffscreenTextureFrame() {
    if (auto* engine = offscreen()) engine->releaseOffscreenTextureFrame();
}

void SessionManager::setRenderLoopPaused(bool paused) {
    if (auto* engine = offscreen()) engine->setRenderLoopPaused(paused);
}

void SessionManager::setLowPowerMode(bool enabled, std::int64_t frameRate) {
    if (auto* engine = offscreen()) engine->setLowPowerMode(enabled, frameRate);
}

std::shared_ptr<Session> SessionManager::localSession(const std::string& id, const Character& character,
                                                      std::shared_ptr<const rc::LaunchConfig> launchConfig) {
    // Both tests are needed: the optional may be unset, and calling an empty function inside it
    // would throw. A configuration passed by the caller skips the provider.
    if (!launchConfig && defaultLaunchConfigProvider && *defaultLaunchConfigProvider) {
        if (auto provided = (*defaultLaunchConfigProvider)()) {
            launchConfig = std::make_shared<DefaultLaunchConfig>(std::move(*provided));
        }
    }
    return Session::make(id, character, std::move(launchConfig), manager_, executors_);
}

}  // namespace lumora::sdk
