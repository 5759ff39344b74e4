// Which hardware layer the factory composes: the audio server when one answers, else the null backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <thread>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/FailureRestartPlugin.h"
#include "AudioEngine/BufferPlayer.h"
#include "AudioEngineBackendMacOS/PlaybackChain.h"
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

// Noise that no shifted copy of itself matches, its first sample well above silence.
std::vector<float> utterance(std::uint32_t seed, std::size_t count) {
    std::vector<float> samples(count);
    for (auto& sample : samples) {
        seed = seed * 1664525U + 1013904223U;
        sample = (static_cast<float>(seed >> 8) / static_cast<float>(1U << 24) - 0.5F) * 0.8F;
    }
    samples[0] = 0.5F;
    return samples;
}

// Whether the left channel of a stereo recording holds `played` whole: from its first
// sample, where the recording first leaves silence at or after `from`. Returns the frame
// just past it, or none.
std::optional<std::size_t> heardWhole(const std::vector<float>& recording, const std::vector<float>& played,
                                      std::size_t from) {
    std::size_t frame = from;
    while (frame * 2 < recording.size() && std::abs(recording[frame * 2]) < 0.01F) ++frame;
    if ((frame + played.size()) * 2 > recording.size()) return std::nullopt;
    for (std::size_t i = 0; i < played.size(); ++i)
        if (std::abs(recording[(frame + i) * 2] - played[i]) > 1e-3F) return std::nullopt;
    return frame + played.size();
}

TEST(AudioEngineFactory, TheOutputStreamRestsWhileNothingPlaysAndWakesForSpeechHeardFromItsFirstSample) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    auto engine = AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    // The call's speech player, at the graph's rate so what the sink plays is what was queued.
    std::atomic<int> finished{0};
    auto player = std::make_shared<BufferPlayer>(
        "speech", pa::AudioFormat(pa::CommonFormat::float32, 48'000, 1, true), true,
        PlayerStateBlock<PlaybackState>{[&finished](PlaybackState state) {
            if (state == PlaybackState::finished) ++finished;
        }},
        5.0);
    auto removeSource = engine->addSource(player);
    player->start();
    lumora::testsupport::TemporaryFolder folder("lumora-resting-output");
    const std::string heard = (folder.path() / "heard.wav").string();
    const pid_t recorder = peer->recordSink("test-sink", heard, true);
    ASSERT_GT(recorder, 0) << "the sink is not recorded";
    const auto isResting = [&] { return peer->nodeState("lumora.playback").value_or("running") != "running"; };
    ASSERT_TRUE(eventually([&] { return peer->nodeState("lumora.playback").has_value(); })) << "no playback stream";

    // A source that wants the output but has nothing queued: the stream goes inactive.
    EXPECT_TRUE(eventually(isResting)) << "the playback stream runs with nothing to play";

    // Speech queued while it rests, just after a reply ended, and about when the stream goes to
    // rest after that one: each is heard whole, from its first sample.
    std::vector<std::vector<float>> played;
    for (std::uint32_t round = 0; round < 4; ++round) {
        played.push_back(utterance(round + 1, 9'600));
        if (round == 2)
            std::this_thread::sleep_for(std::chrono::duration<double>(lumora::audioenginebackend::kPlaybackRestHoldSeconds));
        if (round == 3) eventually(isResting);
        const int before = finished.load();
        player->enqueue(std::vector<float>(played.back()));
        ASSERT_TRUE(eventually([&] { return finished.load() > before; })) << "round " << round << " never finished";
    }
    EXPECT_TRUE(eventually(isResting)) << "the playback stream runs on after the speech";
    peer->stop(recorder);
    const auto recording = lumora::testing::PipeWirePeer::floatSamplesOf(heard);
    std::size_t from = 0;
    for (std::size_t round = 0; round < played.size(); ++round) {
        const auto end = heardWhole(recording, played[round], from);
        ASSERT_TRUE(end.has_value()) << "round " << round << " is not heard whole from its first sample";
        from = *end;
    }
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
