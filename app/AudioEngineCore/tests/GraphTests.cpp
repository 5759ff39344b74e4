/*
 * Pins down the value rules of the graph, echo route and session types without running an engine.
 * Lookups of absent buses fall back to defaults, echo decisions are taken per output and
 * remembered per device, and buffer durations are turned into frame counts. The echo cases build
 * on one another: a route first records a decision with update, and only then reports one.
 */
#include "AudioEngineCore/Graph.h"

#include <gtest/gtest.h>

using namespace lumora::audioenginecore;
using Kind = AudioDevice::Kind;

TEST(Graph, MissingBusesReadAsTheDefaultWiringAndEndpointsCompareByIdentity) {
    Graph graph;
    auto consumer = std::make_shared<Consumer>("c", std::nullopt, [](const auto&) {});
    graph.buses[BusKind::input].consumers.push_back(consumer);
    const auto output = graph.wiring(BusKind::output);
    EXPECT_FALSE(output.hasEndpoints());
    EXPECT_TRUE(output.isEnabled);
    EXPECT_FALSE(output.isMuted);
    EXPECT_EQ(output.volume, 1.0F);
    EXPECT_TRUE(graph.wiring(BusKind::input).hasEndpoints());

    Graph::Wiring a, b;
    // Both consumers have the same name and no format, yet they are separate objects, so the
    // wirings differ until b shares a's pointers.
    a.consumers.push_back(std::make_shared<Consumer>("c", std::nullopt, [](const auto&) {}));
    b.consumers.push_back(std::make_shared<Consumer>("c", std::nullopt, [](const auto&) {}));
    EXPECT_NE(a, b);
    b.consumers = a.consumers;
    EXPECT_EQ(a, b);
}

TEST(EchoRoute, BaseIdentifiersAndDecisions) {
    EXPECT_EQ(EchoRoute::baseUID("X-tacl"), "X");
    EXPECT_EQ(EchoRoute::baseUID("X-tsco"), "X");
    EXPECT_EQ(EchoRoute::baseUID("X"), "X");
    // Only one suffix is removed per call, so a UID with two keeps the inner one.
    EXPECT_EQ(EchoRoute::baseUID("X-tsco-tacl"), "X-tsco");

    const struct {
        EchoRoute::Output output;
        bool needs;
    } cases[] = {
        {{"b", Kind::builtIn}, true},
        {{"h", Kind::headphones}, false},
        {{"bt", Kind::bluetooth, true, false}, false},
        {{"bt", Kind::bluetooth, false, true}, false},
        {{"bt", Kind::bluetooth, false, false}, true},
        {{"v", Kind::virtualDevice}, true},
    };
    for (const auto& c : cases) {
        EchoRoute route;
        EXPECT_FALSE(route.hasDecision(c.output));
        route.update(c.output);
        EXPECT_EQ(route.needsEchoCancellation, c.needs) << c.output.uid;
        EXPECT_EQ(route.outputUID, c.output.uid);
        EXPECT_TRUE(route.hasDecision(c.output));
    }
    // A decision stored through one link of a device wins for its other link.
    EchoRoute route;
    // Both UIDs reduce to AA. The second update alone would give false, as the table shows, but
    // the first decision stands and only outputUID moves on.
    route.update({"AA-tsco", Kind::bluetooth, false, false});
    route.update({"AA-tacl", Kind::bluetooth, true, false});
    EXPECT_TRUE(route.needsEchoCancellation);
    EXPECT_EQ(route.outputUID, "AA-tacl");
}

TEST(SessionConfiguration, BufferSizing) {
    SessionConfiguration none;
    EXPECT_EQ(none.bufferFrames(48000), 480);
    EXPECT_EQ(none.maximumFrames(48000), 19200);
    EXPECT_EQ(none.maximumFrames(16000), 6400);
    SessionConfiguration zero{std::nullopt, 0.0, false};
    EXPECT_EQ(zero.bufferFrames(48000), 1);
    SessionConfiguration half{std::nullopt, 0.005, false};
    // 0.005 s at 44100 Hz is 220.5 frames, which has to come out as 221 rather than be cut to 220.
    EXPECT_EQ(half.bufferFrames(44100), 221);
    SessionConfiguration second{std::nullopt, 1.0, false};
    // The default maximum is 0.4 s, 6400 frames at this rate. A preferred duration of one second
    // needs 16000, so the maximum grows to hold it.
    EXPECT_EQ(second.maximumFrames(16000), 16000);
    EXPECT_TRUE(SessionState{}.needsEchoCancellation);
    EXPECT_EQ(SessionState{}.timing, Timing{});
}
