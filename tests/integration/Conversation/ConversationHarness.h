#pragma once

// The character's side of a call, composed as the call factory does it: the
// real supervisor spawning the stand-in renderer, the rendering engine, one
// session wrapped by its animation controller, the audio engine over the
// clocked null backend, and the speech player that takes the downlink's
// 64-slot broadcast through the renderer into its buffer player. The main
// executor is run by hand and the session's clock is a test clock: waits are
// bounded polls that advance it while nothing is due.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Conversation/ConversationAnimationController.h"
#include "Core/Conversation/UnitySpeechPlayer.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "SDK/SessionManager.h"
#include "tests/support/Loudspeaker.h"

namespace lumora::core::testing {

using testsupport::Loudspeaker;

class ConversationHarness : public ::testing::Test {
protected:
    using AudioFrame = pipecattransportwebsocket::AudioFrame;

    // Composes the stage and launches the renderer; `engineOptions` set in a
    // derived constructor choose the engine's input, `rendererEnvironment`
    // the renderer's (a fault mode, for instance).
    void SetUp() override {
        namespace pa = platform::audio;
        concurrencykit::setMainExecutor(main);
        supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH},
                                                                  main, clock);
        renderer = std::make_shared<macosrendering::MacOSRenderingEngine>(
            std::make_shared<macosrendering::RemoteTraceHeaders>(),
            [this](renderingprotocol::RenderingCommand command) { supervisor->send(std::move(command)); });
        supervisor->receivedEvent = [this](const renderingprotocol::RenderingEvent& event) {
            renderer->downloadProgress = supervisor->renderer().downloadProgress;
            if (event.as<renderingprotocol::renderingevent::CharacterLayer>() ||
                event.as<renderingprotocol::renderingevent::ClickThrough>()) {
                return;
            }
            renderer->receive(event);
        };
        sessions = std::make_unique<sdk::SessionManager>(
            renderer, sdk::SessionManager::Options{clock, sdk::Session::Executors{main, main, main, clock}});
        session = sessions->localSession("call", sdk::Character::standard);
        animation = std::make_shared<DefaultConversationAnimationController>(session, nullptr);

        audio = audioengine::AudioEngineFactory::makeEngine(engineOptions);
        concurrencykit::runBlocking(audio->open().value());
        detachLoudspeaker = audio->bus(audioengine::BusKind::output)
                                .attach(std::make_shared<audioenginecore::Tap>(
                                    "loudspeaker", pa::AudioFormat(pa::CommonFormat::float32, 48'000, 1, true),
                                    loudspeaker.deliver()));
        speechBuffer = std::make_shared<audioengine::BufferPlayer>(
            "speech", pa::AudioFormat(pa::CommonFormat::float32, 24'000, 1, true), true,
            audioengine::PlayerStateBlock<audioengine::PlaybackState>{}, 5.0);
        speech = UnitySpeechPlayer::make(*audio, speechBuffer, animation, [this] { return downlink->subscribe(); },
                                         *pipecattransportwebsocket::downlinkFormat());
        supervisor->launch(rendererEnvironment);
    }

    void TearDown() override {
        speech->stop();
        speech.reset();
        EXPECT_TRUE(finish(animation->terminate()));
        auto quitting = concurrencykit::spawn(main, supervisor->quit());
        clock->advance(std::chrono::seconds(20));
        EXPECT_TRUE(runUntil([&] { return quitting.isDone(); }));
        main->runUntilIdle();
        detachLoudspeaker();
        concurrencykit::runBlocking(audio->close().value());
        concurrencykit::setMainExecutor(nullptr);
    }

    // Runs the main executor, with the session's view polls coming due, until
    // `done`; false when it never held within a generous bound (for loaded
    // machines and the sanitizer trees).
    [[nodiscard]] bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!main->runOneWaiting(std::chrono::milliseconds(10))) {
                clock->advance(sdk::UnityConversationController::kViewPollInterval);
            }
        }
        return true;
    }

    // Runs `task` on the main executor, on the test clock, to its end; false
    // when it did not end within the bound.
    [[nodiscard]] bool finish(concurrencykit::Task<void> task) {
        auto handle = concurrencykit::spawn(main, std::move(task), {.clock = clock});
        if (!runUntil([&] { return handle.isDone(); })) return false;
        handle.result();
        return true;
    }

    audioengine::NullBackend::Options engineOptions;
    std::map<std::string, std::string> rendererEnvironment;
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor;
    std::shared_ptr<macosrendering::MacOSRenderingEngine> renderer;
    std::unique_ptr<sdk::SessionManager> sessions;
    std::shared_ptr<sdk::Session> session;
    std::shared_ptr<DefaultConversationAnimationController> animation;
    std::unique_ptr<audioengine::AudioEngine> audio;
    Loudspeaker loudspeaker;
    std::function<void()> detachLoudspeaker;
    std::shared_ptr<audioengine::BufferPlayer> speechBuffer;
    std::shared_ptr<concurrencykit::Broadcast<AudioFrame>> downlink = concurrencykit::Broadcast<AudioFrame>::make(64);
    std::shared_ptr<UnitySpeechPlayer> speech;
};

}  // namespace lumora::core::testing
