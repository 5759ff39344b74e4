// The peer itself: what the audio tests build on must really happen in the graph.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::testing {
namespace {

using namespace std::chrono_literals;

TEST(PipeWirePeer, ManagesNodesDefaultsVolumesAndPlayers) {
    std::string whyNot;
    auto peer = PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    EXPECT_TRUE(peer->waitForNode("test-sink"));
    EXPECT_TRUE(peer->waitForNode("test-source"));

    ASSERT_TRUE(peer->addNullNode("second-sink", true));
    EXPECT_TRUE(peer->setDefaultSink("second-sink"));
    EXPECT_TRUE(peer->setVolume("second-sink", 0.25));
    const auto volume = peer->tool({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"});
    ASSERT_TRUE(volume.has_value());
    EXPECT_NE(volume->find("0.25"), std::string::npos) << *volume;
    EXPECT_TRUE(peer->removeNode("second-sink"));

    // What the sink plays reaches its monitor's recording while it plays.
    testsupport::TemporaryFolder folder("lumora-pipewire-record");
    const std::string wav = (folder.path() / "heard.wav").string();
    const pid_t recorder = peer->recordSink("test-sink", wav);
    ASSERT_GT(recorder, 0);
    const pid_t player = peer->playTone(440.0, "tone-check", 0.5);
    ASSERT_GT(player, 0);
    EXPECT_TRUE(peer->waitForNode("tone-check.1"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (PipeWirePeer::levelsOf(wav).loudSamples < 48'000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    peer->stop(player);
    peer->stop(recorder);
    const auto levels = PipeWirePeer::levelsOf(wav);
    EXPECT_GE(levels.loudSamples, 48'000u) << "half a second of both channels";
    EXPECT_GT(levels.peak, 1'000);
    EXPECT_LE(levels.peak, 16'384) << "no louder than the tone's half scale";
    EXPECT_NE(::kill(player, 0), 0);  // reaped: the pid is gone
}

// A capture from the default source, as the app makes one, hears the file
// played into the microphone: silence before, the phrase's loud samples
// after, louder than the tone source's half scale.
TEST(PipeWirePeer, AMicrophoneBecomesTheDefaultSourceAndHearsTheFilePlayedIntoIt) {
    std::string whyNot;
    auto peer = PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    ASSERT_TRUE(peer->addMicrophone());
    const auto source = peer->tool({"pw-metadata", "-n", "default", "0", "default.audio.source"});
    ASSERT_TRUE(source.has_value());
    EXPECT_NE(source->find("test-mic"), std::string::npos) << *source;

    testsupport::TemporaryFolder folder("lumora-pipewire-microphone");
    const std::string wav = (folder.path() / "heard.wav").string();
    const pid_t recorder = peer->spawn({"pw-record", "--format", "s16", "--rate", "16000", "--channels", "1", wav});
    ASSERT_GT(recorder, 0);
    // A fifth of a second recorded: the capture is linked and runs.
    const auto recorded = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(wav, error);
        return error ? 0 : size;
    };
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (recorded() < 6'400 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GE(recorded(), 6'400u);
    EXPECT_EQ(PipeWirePeer::levelsOf(wav).loudSamples, 0u) << "the microphone is silent while nothing plays";

    const pid_t player = peer->playIntoMicrophone(LUMORA_PHRASE);
    ASSERT_GT(player, 0);
    // The phrase has about 12,000 samples above the threshold at 16 kHz. A
    // graph starved on a busy machine (no realtime threads here) drops some
    // of them in the loopback: most of the phrase is what must come through.
    deadline = std::chrono::steady_clock::now() + 15s;
    while (PipeWirePeer::levelsOf(wav).loudSamples < 8'000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    peer->stop(player);
    peer->stop(recorder);
    const auto levels = PipeWirePeer::levelsOf(wav);
    EXPECT_GE(levels.loudSamples, 6'000u);
    EXPECT_GT(levels.peak, 18'000) << "the phrase's peak, not the tone's";
    EXPECT_NE(::kill(player, 0), 0);
}

}  // namespace
}  // namespace lumora::testing
