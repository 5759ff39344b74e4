/*
 * Checks that a failed engine is restarted after a delay, a limited number of times, and that
 * stopping or recovering ends this. One test lets a backend that keeps failing drive the plugin
 * through a real engine; the other hands it states directly. A test clock stands in for the
 * waiting, so after each advance the worker must be drained before anything is checked. Two short
 * tests cover metering of audio buffers and the microphone mode picker's log line.
 */
#include "AudioEngine/FailureRestartPlugin.h"

#include <gtest/gtest.h>

#include "AudioEngine/AudioMeteringUnit.h"
#include "AudioEngineCore/testing/FakeBackend.h"
#include "AudioUtils/AudioPacketizer.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace failurerestartplugintests {

using namespace lumora::audioengine;
using namespace lumora::audioenginecore;
using lumora::audioenginecore::testing::FakeBackend;
using lumora::concurrencykit::runBlocking;
using namespace std::chrono_literals;

namespace {
struct Fixture {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    std::shared_ptr<lumora::concurrencykit::TestClock> clock = std::make_shared<lumora::concurrencykit::TestClock>();
    AudioWorker worker{clock};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<ProcessingUnit> unit = ProcessingUnit::make(
        BusKind::input, BusKind::output, TapBlock(100ms), AudioError::system(AudioError::Operation::thread, 1),
        loggers::voiceProcessing(), worker);
    std::shared_ptr<Engine> engine =
        Engine::make(backend, unit, EngineLog::make(16, loggers::engine(), worker), loggers::engine(), worker);
    // Waits 2 s before a restart and allows at most 3 of them.
    std::shared_ptr<FailureRestartPlugin> plugin = std::make_shared<FailureRestartPlugin>(engine, 2s, 3, worker);

    // One empty job would wait just for what is queued now. A restart queues further jobs, such as
    // the reconcile and the state change that reaches the plugin, so several rounds are needed.
    void drain() {
        for (int i = 0; i < 4; ++i) runBlocking(worker.submit([] {}).value());
    }
    std::size_t applies() const { return backend->applied().size(); }
};
}  // namespace

TEST(FailureRestartPlugin, RestartsAFailedEngineABoundedNumberOfTimes) {
    Fixture f;
    // Queues far more failures than the test can use up, so no restart succeeds and resets the
    // count.
    for (int status = 1; status <= 20; ++status) f.backend->failNextApply(AudioError::system(AudioError::Operation::unit, -status));
    runBlocking(f.worker.submit([&] { f.engine->install(f.plugin); }).value());
    f.worker.perform([&] { f.engine->open(); });
    f.drain();
    EXPECT_GE(f.applies(), 1U);
    EXPECT_TRUE(f.plugin->isRestartPending());
    EXPECT_EQ(f.plugin->failures(), 1);
    // The failed open counts 1. The first two restarts fail and raise it to 2 and 3; the third
    // fails as well, but the limit is reached, so the count stays at 3 and no timer is set.
    for (int restart = 1; restart <= 3; ++restart) {
        f.clock->advance(2s);
        f.drain();
    }
    // Three restarts, each after its own failure; a fourth failure schedules nothing.
    EXPECT_EQ(f.plugin->failures(), 3);
    EXPECT_FALSE(f.plugin->isRestartPending());
    const auto applied = f.applies();
    f.clock->advance(2s);
    f.drain();
    // Another full delay brings no further apply, so no restart was left waiting.
    EXPECT_EQ(f.applies(), applied);
}

TEST(FailureRestartPlugin, StoppedCancelsAndHealthyResets) {
    Fixture f;
    const auto failed = [](int status) {
        EngineState state;
        state.phase = EnginePhase::failed(AudioError::system(AudioError::Operation::unit, status));
        return state;
    };
    // The plugin is called in one worker job, so no restart can run between two of these steps.
    runBlocking(f.worker.submit([&] {
        f.plugin->engineDidChange(failed(-1));
        f.plugin->engineDidChange(failed(-2));  // a restart is already pending
        EXPECT_EQ(f.plugin->failures(), 1);
        // A stop cancels the waiting restart but keeps the count, so the next failure makes 2.
        // Only a healthy phase, here dormant, sets it back to 0.
        f.plugin->engineDidChange(EngineState{});  // stopped
        EXPECT_FALSE(f.plugin->isRestartPending());
        EXPECT_EQ(f.plugin->failures(), 1);
        f.plugin->engineDidChange(failed(-3));
        EXPECT_EQ(f.plugin->failures(), 2);
        EngineState healthy;
        healthy.phase = EnginePhase::dormant();
        f.plugin->engineDidChange(healthy);
        EXPECT_EQ(f.plugin->failures(), 0);
        EXPECT_FALSE(f.plugin->isRestartPending());
    }).value());
    f.clock->advance(2s);
    f.drain();
    EXPECT_EQ(f.applies(), 0U);  // the cancelled restarts never ran
}

TEST(AudioMeteringUnit, MetersFloatChannelZeroAndSkipsOtherBuffers) {
    std::vector<float> levels;
    AudioMeteringUnit<float> meter(
        "glow", [](std::span<const float> s, double) { return lumora::audioutils::AudioMetering::peak(s.data(), static_cast<int>(s.size())); },
        [&](float level) { levels.push_back(level); });
    using namespace lumora::platform::audio;
    auto block = meter.prepare(AudioFormat(CommonFormat::float32, 16000, 1, false), 1600);
    auto floats = PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 1, false), 4);
    floats->setFrameLength(4);
    // The peak is the largest absolute value, so -0.5 gives a level of 0.5.
    floats->floatChannel(0)[2] = -0.5F;
    auto ints = PCMBuffer::make(AudioFormat(CommonFormat::int16, 16000, 1, true), 4);
    ints->setFrameLength(4);
    // Its frame length is still 0. A level reported for it, or for the integer buffer, would add a
    // second entry to the list.
    auto empty = PCMBuffer::make(AudioFormat(CommonFormat::float32, 16000, 1, false), 4);
    block.deliver(*floats, AudioTime{});
    block.deliver(*ints, AudioTime{});
    block.deliver(*empty, AudioTime{});
    EXPECT_EQ(levels, std::vector<float>{0.5F});
}

TEST(MicrophoneModePicker, LogsOneInfoLine) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    // The captured log must exist before this call, or the line would not be recorded.
    MicrophoneModePicker::show();
    EXPECT_EQ(log->take("AUDIO", lumora::fernhollowlogger::LogLevel::info).size(), 1U);
}

}  // namespace failurerestartplugintests
