#pragma once

// The interfaces through which every feature addresses a character renderer
// without knowing how it renders. Engine operations are called on the main
// thread and return at once; what happens later arrives through `events()`.
// Offscreen rendering and visibility control are optional capabilities: callers
// ask an engine for them at run time (dynamic_cast) and skip the call when it
// has none.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "RenderingContracts/GenerationSettings.h"
#include "RenderingContracts/LaunchConfig.h"
#include "RenderingContracts/RenderingEvent.h"
#include "RenderingContracts/RenderingValues.h"

class QWidget;

namespace lumora::renderingcontracts {

// Changes to the outfit or framing of the loaded character.
class CharacterWardrobe {
public:
    virtual ~CharacterWardrobe() = default;
    virtual void changeCloth(const std::string& id, bool playEffect) = 0;
    virtual void changeHair(const std::string& id) = 0;
    virtual void changeHairColor(const HairColor& color) = 0;
    virtual void changeOutfitBackground(const std::string& id) = 0;
    virtual void setCameraDistance(float distance) = 0;
};

class RenderingEngine : public CharacterWardrobe {
public:
    // A new subscription to the engine's events: every stream taken receives
    // the same events in the same order from the moment it is taken. Any
    // thread may take and iterate one.
    virtual concurrencykit::AsyncStream<RenderingEvent> events() = 0;
    // The view the engine draws into, for hosts that embed it; null when none.
    virtual QWidget* view() const = 0;

    virtual void setAssetBundlesURL(const std::filesystem::path& directory) = 0;
    // The latest known download progress of that scene, none when unknown.
    virtual std::optional<float> sceneDownloadProgress(const std::string& sceneId) = 0;
    virtual void loadCharacter(const std::string& sceneId, std::shared_ptr<const LaunchConfig> launchConfig) = 0;
    virtual void unloadCharacter() = 0;
    virtual void changeActiveCamera(std::int64_t cameraIndex) = 0;
    virtual void setFrameTimeCounterVisible(bool visible) = 0;
    // Mono speech audio at 24,000 samples per second, under a speech identifier.
    virtual void appendInferenceSpeech(const std::string& speechID, const std::vector<float>& audio) = 0;
    virtual void completeInferenceSpeech(const std::string& speechID) = 0;
    virtual void interruptInference() = 0;
    virtual void interrupt() = 0;
    // The user is (true) or is no longer (false) speaking to the character.
    virtual void setListening(bool) {}
    virtual void interruptAndPlay(AnimationCommandType command, bool ultimate) = 0;
    virtual void playEffect(const std::string& name) = 0;
    virtual void start() = 0;
    virtual void pause(bool paused) = 0;
    virtual void stop() = 0;
    virtual void updatePersonality(std::int64_t personality) = 0;
    virtual void update(const GenerationSettings& generationSettings) = 0;
    virtual void setActiveBackground(std::optional<std::int64_t> index) = 0;
    virtual void setBackgroundAlpha(float alpha) = 0;
};

// An engine that can render into textures instead of a view.
class OffscreenTextureRendering {
public:
    virtual ~OffscreenTextureRendering() = default;
    virtual concurrencykit::AsyncStream<OffscreenTextureFrame> offscreenFrames() = 0;
    virtual void startOffscreenRendering(std::int64_t width, std::int64_t height, std::int64_t framesPerSecond) = 0;
    virtual void stopOffscreenRendering() = 0;
    virtual void releaseOffscreenTextureFrame() = 0;
    virtual void setRenderLoopPaused(bool) {}
    virtual void setLowPowerMode(bool, std::int64_t /*frameRate*/) {}
};

// An engine that can stop drawing while its view is hidden.
class RenderingVisibilityControlling {
public:
    virtual ~RenderingVisibilityControlling() = default;
    // True while the view is hidden and no character is loading.
    virtual void setRenderingHidden(bool hidden) = 0;
};

}  // namespace lumora::renderingcontracts
