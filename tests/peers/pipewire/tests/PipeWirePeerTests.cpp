// The peer itself: what the audio tests build on must really happen in the graph.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::testing {
namespace {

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

    const pid_t player = peer->playTone(440.0, "tone-check");
    ASSERT_GT(player, 0);
    EXPECT_TRUE(peer->waitForNode("tone-check.1"));
    peer->stop(player);
    EXPECT_NE(::kill(player, 0), 0);  // reaped: the pid is gone
}

}  // namespace
}  // namespace lumora::testing
