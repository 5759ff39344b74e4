#pragma once

// The application's rendering engine over the renderer process: every request
// becomes zero or more commands handed, in order and synchronously, to `send`;
// every wire event the host passes to `receive` becomes state changes and
// application events. It holds no connection of its own and offers neither
// offscreen rendering nor visibility control. Main thread only, except
// `events()`, which any thread may take.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Multicast.h"
#include "FernhollowLogger/Logger.h"
#include "MacOSRendering/RemoteTraceHeaders.h"
#include "RenderingContracts/RenderingEngine.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"

namespace lumora::macosrendering {

class MacOSRenderingEngine final : public renderingcontracts::RenderingEngine {
public:
    using Send = std::function<void(renderingprotocol::RenderingCommand)>;

    MacOSRenderingEngine(std::shared_ptr<RemoteTraceHeaders> remoteTraces, Send send);
    ~MacOSRenderingEngine() override;

    // One wire event of the renderer.
    void receive(const renderingprotocol::RenderingEvent& event);
    // The host copies the renderer's latest download report here before each event.
    std::optional<renderingprotocol::SceneDownloadProgress> downloadProgress;
    // Loads the preview scene once the renderer is ready (none: leave what is loaded).
    void setPreviewCharacter(std::optional<std::string> sceneId);

    bool isLoaded() const noexcept { return isLoaded_; }
    const std::optional<std::string>& activeCharacterId() const noexcept { return activeCharacterId_; }

    // RenderingEngine
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events() override;
    QWidget* view() const override { return nullptr; }  // the character window shows the renderer
    void setAssetBundlesURL(const std::filesystem::path& directory) override;
    std::optional<float> sceneDownloadProgress(const std::string& sceneId) override;
    void loadCharacter(const std::string& sceneId,
                       std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig) override;
    void unloadCharacter() override;
    void changeActiveCamera(std::int64_t cameraIndex) override;
    void setFrameTimeCounterVisible(bool visible) override;
    void appendInferenceSpeech(const std::string& speechID, const std::vector<float>& audio) override;
    void completeInferenceSpeech(const std::string& speechID) override;
    void interruptInference() override;
    void interrupt() override;
    void setListening(bool listening) override;
    void interruptAndPlay(renderingcontracts::AnimationCommandType command, bool ultimate) override;
    void playEffect(const std::string& name) override;
    void start() override {}
    void pause(bool) override {}
    void stop() override {}
    void updatePersonality(std::int64_t personality) override;
    void update(const renderingcontracts::GenerationSettings& generationSettings) override;
    void setActiveBackground(std::optional<std::int64_t> index) override;
    void setBackgroundAlpha(float alpha) override;

    // CharacterWardrobe
    void changeCloth(const std::string& id, bool playEffect) override;
    void changeHair(const std::string& id) override;
    void changeHairColor(const renderingcontracts::HairColor& color) override;
    void changeOutfitBackground(const std::string& id) override;
    void setCameraDistance(float distance) override;

private:
    void publish(renderingcontracts::RenderingEvent event);
    void receiveSpeech(const renderingprotocol::SpeechEvent& event);
    void receiveCharacterState(const renderingprotocol::CharacterStateChange& change);
    // The wire's 32-bit field, or none (logged) for a value it cannot carry.
    std::optional<std::int32_t> wireInteger(std::int64_t value, const char* what) const;

    std::shared_ptr<concurrencykit::Multicast<renderingcontracts::RenderingEvent>> sharedEvents_;
    Send send_;
    std::shared_ptr<RemoteTraceHeaders> remoteTraces_;
    std::string speechID_;
    bool isLoaded_ = false;
    std::optional<std::string> activeCharacterId_;
    std::optional<std::string> previewCharacterSceneId_;
    fernhollowlogger::Logger logger_{"MacOSRenderingEngine"};
};

}  // namespace lumora::macosrendering
