// Which hardware layer the factory composes: the audio server when one answers, else the null backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/FailureRestartPlugin.h"
#include "AudioEngine/BufferPlayer.h"
#include "AudioEngineCore/Consumer.h"
#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/support/TemporaryFolder.h"

using namespace lumora::audioengine;
using lumora::concurrencykit::runBlocking;
using lumora::fernhollowlogger::LogLevel;
using namespace std::chrono_literals;
namespace pa = lumora::platform::audio;
using lumora::audioenginecore::BusKind;
using lumora::audioenginecore::EnginePauseReason;
using lumora::audioenginecore::EnginePhase;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;

namespace {

// Waits, boundedly and generously, for what the daemon and the engine do on their own time.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

bool listsOutput(AudioEngine& engine, const std::string& id) {
    const auto outputs = engine.deviceManager().devices().outputs;
    return std::any_of(outputs.begin(), outputs.end(), [&](const auto& device) { return device.id == id; });
}

TEST(AudioEngineFactory, WithoutAnAudioServerTheNullBackendRunsAfterOneWarning) {
    char pattern[] = "/tmp/lumora-no-server-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ScopedCapturingLog log;
    auto engine = AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    EXPECT_TRUE(listsOutput(*engine, "null-output"));
    EXPECT_EQ(log->count(LogLevel::warning), 1U);
    runBlocking(engine->close().value());
    engine.reset();
    std::filesystem::remove_all(pattern);
}

TEST(AudioEngineFactory, WithTheAudioServerTheEngineRunsOnItsDevices) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    auto engine = AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    EXPECT_TRUE(listsOutput(*engine, "test-sink"));
    runBlocking(engine->close().value());
    // An explicit choice of the null backend ignores the server.
    auto null = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    runBlocking(null->open().value());
    EXPECT_TRUE(listsOutput(*null, "null-output"));
    runBlocking(null->close().value());
}

TEST(AudioEngineFactory, SpeechAtFullScaleReachesTheSinkWithinFullScale) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    auto engine = AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    // The call's speech player, fed what a downlink of 16-bit speech at full
    // scale decodes to (each sample / 32767, so -32768 is just below -1): a
    // square, whose edges ring past full scale on the way to the graph's rate.
    std::atomic<bool> finished{false};
    auto player = std::make_shared<BufferPlayer>(
        "speech", pa::AudioFormat(pa::CommonFormat::float32, 24'000, 1, true), true,
        PlayerStateBlock<PlaybackState>{[&finished](PlaybackState state) {
            if (state == PlaybackState::finished) finished = true;
        }},
        5.0);
    auto removeSource = engine->addSource(player);
    lumora::testsupport::TemporaryFolder folder("lumora-full-scale");
    const std::string heard = (folder.path() / "heard.wav").string();
    const pid_t recorder = peer->recordSink("test-sink", heard, true);
    ASSERT_GT(recorder, 0) << "the sink is not recorded";
    std::vector<float> speech(24'000);
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = (i / 12) % 2 == 0 ? 1.0F : -32768.0F / 32767.0F;
    player->start();
    player->enqueue(std::move(speech));
    EXPECT_TRUE(eventually([&] { return finished.load(); })) << "the speech never finished";
    EXPECT_TRUE(eventually([&] { return lumora::testing::PipeWirePeer::floatPeakOf(heard) > 0.9F; }))
        << "the speech is not heard at the sink";
    peer->stop(recorder);
    EXPECT_LE(lumora::testing::PipeWirePeer::floatPeakOf(heard), 1.0F);
    removeSource();
    runBlocking(engine->close().value());
}

// Blocks a bus delivered, and those among them that carry sound.
struct Heard {
    std::atomic<int> blocks{0};
    std::atomic<int> loud{0};
    std::shared_ptr<lumora::audioenginecore::AudioConsumer> consumer() {
        return std::make_shared<lumora::audioenginecore::Consumer>(
            "heard", std::nullopt, [this](const lumora::audioutils::SampleBufferView& view) {
                const auto* samples = static_cast<const float*>((*view.list)[0].data);
                bool sound = false;
                for (int i = 0; i < view.frameCount; ++i) sound = sound || std::abs(samples[i]) > 0.01F;
                ++blocks;
                if (sound) ++loud;
            });
    }
};

TEST(AudioEngineFactory, AfterTheAudioServerRestartsTheEngineCapturesAndPlaysAgainByItself) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    // Outlive the engine: its real-time threads deliver into them.
    Heard microphone;
    Heard output;
    auto engine = AudioEngineFactory::makeEngine();
    auto restarts = engine->install(std::make_shared<FailureRestartPlugin>(engine->engine(), 2s, 3));
    runBlocking(engine->open().value());
    auto player = std::make_shared<BufferPlayer>("speech", pa::AudioFormat(pa::CommonFormat::float32, 24'000, 1, true),
                                                 true, PlayerStateBlock<PlaybackState>{}, 5.0);
    auto removeSource = engine->addSource(player);
    player->start();
    auto detachMicrophone = engine->bus(BusKind::input).attach(microphone.consumer());
    auto detachOutput = engine->bus(BusKind::output).attach(output.consumer());
    ASSERT_TRUE(eventually([&] { return microphone.loud > 10 && output.blocks > 10; })) << "no sound before the restart";

    peer->stopDaemon();
    // While the server is away the state says why there is no device.
    EXPECT_TRUE(eventually([&] {
        const auto state = engine->state();
        return state.phase == EnginePhase::paused(EnginePauseReason::mediaServicesLost) &&
               !state[BusKind::input].isAvailable && !state[BusKind::output].isAvailable;
    })) << "phase " << static_cast<int>(engine->state().phase.kind);
    ASSERT_TRUE(peer->restartDaemon(whyNot)) << whyNot;
    const int heardBefore = microphone.loud;
    const int playedBefore = output.blocks;
    EXPECT_TRUE(eventually([&] { return microphone.loud > heardBefore + 10 && output.blocks > playedBefore + 10; }))
        << "the engine did not come back, phase " << static_cast<int>(engine->state().phase.kind);
    const auto state = engine->state();
    EXPECT_EQ(state.phase, EnginePhase::active());
    EXPECT_EQ(state[BusKind::input].device->id, "test-source");
    EXPECT_EQ(state[BusKind::output].device->id, "test-sink");

    detachMicrophone();
    detachOutput();
    removeSource();
    restarts();
    runBlocking(engine->close().value());
}

}  // namespace
