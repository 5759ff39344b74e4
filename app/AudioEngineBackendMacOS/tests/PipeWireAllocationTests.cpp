// The PipeWire process callbacks of the capture chain, the playback chain and
// of a tap allocate nothing once warmed up: a counting operator new counts each allocation of
// the data thread from the moment a consumer there turns counting on.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "AudioEngineBackendMacOS/testing/PipeWireBackend.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioEngineCore/testing/AllocationCounter.h"
#include "AudioUtils/AudioThread.h"
#include "ConcurrencyKit/Continuation.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

using lumora::audioenginecore::testing::allocationCount;
using lumora::audioenginecore::testing::countAllocationsOnThisThread;

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using namespace std::chrono_literals;
using lumora::audioenginecore::AudioWorker;
using lumora::audioenginecore::BusKind;
using lumora::audioenginecore::Consumer;

namespace {

// Counts from the `from`th block on the thread that delivers it, until the `to`th.
struct Window {
    int from = 50;
    int to = 250;
    std::atomic<int> blocks{0};
    std::atomic<bool> done{false};
    std::shared_ptr<Consumer> consumer() {
        return std::make_shared<Consumer>("window", std::nullopt, [this](const auto&) {
            const int n = ++blocks;
            if (n == from) countAllocationsOnThisThread(true);
            if (n == to) {
                countAllocationsOnThisThread(false);
                done = true;
            }
        });
    }
};

TEST(PipeWireRealtime, ProcessCallbacksAllocateNothing) {
    std::string whyNot;
    auto peer = lumora::testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    auto hardware = PipeWireAudioHardware::connect({}, whyNot);
    ASSERT_TRUE(hardware) << whyNot;
    // The input bus: a capture stream on the tone source, whose own clock can stall on a
    // busy machine, so a shorter window.
    Window capture{10, 60};
    Window input;    // the loopback bus: a tap node on the sink's monitor
    Window output;
    AudioWorker worker;
    {
        auto backend = lumora::audioenginebackend::testing::makePipeWireBackend(hardware, worker);
        Configuration target;
        target.input = BusMode::active;
        target.output = BusMode::active;
        target.graph.buses[BusKind::input].consumers = {capture.consumer()};
        target.graph.buses[BusKind::loopback].consumers = {input.consumer()};
        target.graph.buses[BusKind::output].consumers = {output.consumer()};
        lumora::concurrencykit::runBlocking(worker.perform([&] { backend->apply(target, {}); }).value());
        for (int i = 0; i < 3000 && !(capture.done && input.done && output.done); ++i) std::this_thread::sleep_for(10ms);
        lumora::concurrencykit::runBlocking(worker.perform([&] { backend.reset(); }).value());
        lumora::concurrencykit::runBlocking(worker.perform([] {}).value());
    }
    ASSERT_TRUE(capture.done.load()) << capture.blocks.load();
    ASSERT_TRUE(input.done.load()) << input.blocks.load() << " " << output.blocks.load();
    ASSERT_TRUE(output.done.load());
    EXPECT_EQ(allocationCount(), 0);
}

}  // namespace
