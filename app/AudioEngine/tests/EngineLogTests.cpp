/*
 * Feeds an EngineLog pairs of engine states, or plain lines, and checks what reaches the captured
 * log and its followers. A line depends on the difference between the two states, so each test
 * starts from a default state and changes just the fields it is about. Taking entries from the
 * captured log removes them, which lets a later check show that nothing else was written.
 */
#include "AudioEngine/EngineLog.h"

#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"

using namespace lumora::audioengine;
using namespace lumora::audioenginecore;
using lumora::concurrencykit::runBlocking;
using lumora::fernhollowlogger::LogLevel;

namespace {
struct Fixture {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    AudioWorker worker;
    std::shared_ptr<EngineLog> engineLog = EngineLog::make(256, loggers::engine(), worker);
    // Runs the job on the worker and waits for it, so the log entries are there when the call
    // returns.
    void onWorker(std::function<void()> f) { runBlocking(worker.submit(std::move(f)).value()); }
    // The new state comes first and the old one second; swapped, a cleared error would look like a
    // new one.
    void record(const EngineState& now, const EngineState& before) {
        onWorker([&] { engineLog->record(now, before); });
    }
};
}  // namespace

TEST(EngineLog, BusLinesNameOnlyWhatChanged) {
    Fixture f;
    EngineState before, running = before;
    // A bus that merely starts running is not worth a line.
    running.input.isRunning = true;
    f.record(running, before);
    EXPECT_TRUE(f.log->entries().empty());

    EngineState failed = before;
    // The error raises the whole line to error level, and the untouched input bus gets no line.
    failed.output.error = AudioError::system(AudioError::Operation::unit, -50);
    failed.output.isMuted = true;
    failed.output.device = AudioDevice{"spk", "Speakers", AudioDevice::Kind::builtIn, true};
    f.record(failed, before);
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::error),
              std::vector<std::string>{"bus=output muted=true device=Speakers error=system(AudioUtils.AudioError.Operation.unit, -50)"});
    EngineState cleared = failed;
    // With the error gone the line drops to info, and the unchanged mute and device are left out.
    cleared.output.error.reset();
    f.record(cleared, failed);
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::info), std::vector<std::string>{"bus=output error=-"});

    EngineState phase = before;
    phase.phase = EnginePhase::active();
    phase.voiceProcessing.phase = VoiceProcessingUnit::Phase::ready();
    f.record(phase, before);
    EXPECT_EQ(f.log->take("ENGINE", LogLevel::info), std::vector<std::string>{"engine phase=active"});
    EXPECT_EQ(f.log->take("VOICE_PROCESSING", LogLevel::info), std::vector<std::string>{"voice processing phase=ready"});
}

TEST(EngineLog, SessionLinesCarryAllSevenItems) {
    Fixture f;
    EngineState before, now = before;
    now.session.input = AudioDevice{"mic", "Mic", AudioDevice::Kind::usb, false};
    // The buffer time is given in seconds and logged in milliseconds: 0.0107 becomes 10.7ms. Items
    // without a value appear as a dash.
    now.session.timing = {48000, 0.0107, 512, 0, 0};
    f.record(now, before);
    EXPECT_EQ(f.log->take("SESSION", LogLevel::info),
              std::vector<std::string>{"session aggregate=- otherAudio=false input=Mic output=- rate=48000 buffer=10.7ms frames=512"});
    EXPECT_TRUE(f.log->entries().empty());
}

TEST(EngineLog, FollowersGetTheKeptLinesThenLiveOnes) {
    Fixture f;
    f.onWorker([&] {
        for (int i = 1; i <= 300; ++i) f.engineLog->append(LogLevel::debug, loggers::engine(), "line " + std::to_string(i));
    });
    EXPECT_EQ(f.engineLog->lines().size(), 256U);
    auto stream = f.engineLog->follow();
    // 300 lines were written and 256 are kept, so the oldest one left is 300 - 256 + 1 = 45.
    EXPECT_EQ(runBlocking(stream.next()), "line 45");
    std::string last;
    // Reads the other 255 kept lines, 46 to 300. If the stream ended early, the empty string would
    // fail the check below.
    for (int i = 1; i < 256; ++i) last = runBlocking(stream.next()).value_or("");
    EXPECT_EQ(last, "line 300");
    f.onWorker([&] { f.engineLog->append(LogLevel::debug, loggers::engine(), "live"); });
    EXPECT_EQ(runBlocking(stream.next()), "live");
}
