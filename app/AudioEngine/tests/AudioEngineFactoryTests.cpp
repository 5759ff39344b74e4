// Which hardware layer the factory composes: the audio server when one answers, else the null backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

using namespace lumora::audioengine;
using lumora::concurrencykit::runBlocking;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;

namespace {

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

}  // namespace
