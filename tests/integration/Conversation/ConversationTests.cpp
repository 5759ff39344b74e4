#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/ConversationAnimationController.h"
#include "Core/UnitySpeechPlayer.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "SDK/SessionManager.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace pa = platform::audio;
using pipecattransportwebsocket::AudioFrame;
using namespace std::chrono_literals;

// What reaches the loudspeaker: the output bus's samples, kept by level.
struct Loudspeaker {
    std::mutex mutex;
    std::size_t samplesAt = 0;  // samples near `level`
    float level = 0;
    audioenginecore::Tap::Deliver deliver() {
        return [this](const pa::PCMBuffer& buffer, const pa::AudioTime&) {
            const auto bytes = buffer.interleavedData();
            std::vector<float> samples(bytes.size() / 4);
            std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
            std::lock_guard lock(mutex);
            for (float s : samples) samplesAt += std::abs(s - level) < 1e-3F;
        };
    }
    std::size_t heard() {
        std::lock_guard lock(mutex);
        return samplesAt;
    }
};

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH},
                                                                  main, clock);
        renderer = std::make_shared<macosrendering::MacOSRenderingEngine>(
            std::make_shared<macosrendering::RemoteTraceHeaders>(),
            [this](rp::RenderingCommand command) { supervisor->send(std::move(command)); });
        supervisor->receivedEvent = [this](const rp::RenderingEvent& event) {
            renderer->downloadProgress = supervisor->renderer().downloadProgress;
            if (event.as<rp::renderingevent::CharacterLayer>() || event.as<rp::renderingevent::ClickThrough>()) return;
            renderer->receive(event);
        };
        sessions = std::make_unique<sdk::SessionManager>(
            renderer, sdk::SessionManager::Options{clock, sdk::Session::Executors{main, main, main, clock}});
        session = sessions->localSession("call", sdk::Character::standard);
        animation = std::make_shared<DefaultConversationAnimationController>(session, nullptr);

        ck::runBlocking(audio->open().value());
        detachLoudspeaker = audio->bus(audioengine::BusKind::output)
                                .attach(std::make_shared<audioenginecore::Tap>(
                                    "loudspeaker", pa::AudioFormat(pa::CommonFormat::float32, 48'000, 1, true),
                                    loudspeaker.deliver()));
        speech = UnitySpeechPlayer::make(*audio, speechBuffer, animation, [this] { return downlink->subscribe(); },
                                         *pipecattransportwebsocket::downlinkFormat());
        reader = ck::spawn(main, [](ck::AsyncStream<SpeechEvent> events, std::vector<SpeechEvent>* into) -> ck::Task<void> {
            while (auto event = co_await events.next()) into->push_back(std::move(*event));
        }(speech->events(), &heard));

        supervisor->launch({});
        auto started = ck::spawn(main, animation->start(), {.clock = clock});
        runUntil([&] { return started.isDone(); });
        auto ready = ck::spawn(main, animation->waitIsReady(), {.clock = clock});
        runUntil([&] { return ready.isDone(); });
        speech->start();
    }

    void TearDown() override {
        speech->stop();
        speech.reset();
        auto ended = ck::spawn(main, animation->terminate(), {.clock = clock});
        runUntil([&] { return ended.isDone(); });
        auto quitting = ck::spawn(main, supervisor->quit());
        clock->advance(20s);
        runUntil([&] { return quitting.isDone(); });
        reader.cancel();
        main->runUntilIdle();
        detachLoudspeaker();
        ck::runBlocking(audio->close().value());
        ck::setMainExecutor(nullptr);
    }

    // Runs the main executor, with the session's view polls coming due, until `done`.
    void runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
            if (!main->runOneWaiting(10ms)) clock->advance(sdk::UnityConversationController::kViewPollInterval);
        }
    }
    bool heardEvent(const SpeechEvent& event) const { return std::find(heard.begin(), heard.end(), event) != heard.end(); }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor;
    std::shared_ptr<macosrendering::MacOSRenderingEngine> renderer;
    std::unique_ptr<sdk::SessionManager> sessions;
    std::shared_ptr<sdk::Session> session;
    std::shared_ptr<DefaultConversationAnimationController> animation;
    std::unique_ptr<audioengine::AudioEngine> audio = audioengine::AudioEngineFactory::makeEngine();
    Loudspeaker loudspeaker;
    std::function<void()> detachLoudspeaker;
    std::shared_ptr<audioengine::BufferPlayer> speechBuffer = std::make_shared<audioengine::BufferPlayer>(
        "speech", pa::AudioFormat(pa::CommonFormat::float32, 24'000, 1, true), true,
        audioengine::PlayerStateBlock<audioengine::PlaybackState>{}, 5.0);
    std::shared_ptr<ck::Broadcast<AudioFrame>> downlink = ck::Broadcast<AudioFrame>::make(64);
    std::shared_ptr<UnitySpeechPlayer> speech;
    std::vector<SpeechEvent> heard;
    ck::TaskHandle<void> reader;
};

TEST_F(ConversationTest, SpeechIsHeardThroughTheRendererAndACutIsReportedWithWhatWasPlayed) {
    loudspeaker.level = 0.25F;
    downlink->send({AudioFrame::chunk{"s1", std::vector<float>(12'000, 0.25F)}});
    downlink->send({AudioFrame::completed{"s1"}});
    runUntil([&] { return heardEvent({SpeechEvent::Completed{"s1"}}); });
    EXPECT_EQ(heard.front(), (SpeechEvent{SpeechEvent::Started{"s1"}}));
    runUntil([&] { return loudspeaker.heard() >= 12'000; });  // half a second at 48 kHz, fades aside

    // Ten seconds in one chunk: passed on whole, the engine splits it for the renderer.
    downlink->send({AudioFrame::chunk{"s2", std::vector<float>(240'000, 0.25F)}});
    runUntil([&] { return heardEvent({SpeechEvent::Started{"s2"}}); });
    const auto cut = speech->interrupt();
    ASSERT_TRUE(cut);
    const auto& stop = std::get<SpeechEvent::Interrupted>(cut->value).stop;
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->speechID, "s2");
    ASSERT_TRUE(stop->playedMs);
    EXPECT_GE(*stop->playedMs, 0);
    EXPECT_LT(*stop->playedMs, 10'000);
    runUntil([&] { return heardEvent({SpeechEvent::Interrupted{"s2", std::nullopt}}); });
    EXPECT_FALSE(heardEvent({SpeechEvent::Completed{"s2"}}));
}

}  // namespace
}  // namespace lumora::core
