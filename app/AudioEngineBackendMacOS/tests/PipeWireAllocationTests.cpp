// The PipeWire process callbacks of the capture chain, the playback chain and
// of a tap allocate nothing once warmed up: a counting operator new counts each allocation of
// the data thread from the moment a consumer there turns counting on.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/GraphEngine.h"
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

// A steady tone, a source whose node cannot tell when it ends: the output plays on and never rests.
class Tone final : public lumora::audioenginecore::AudioSource {
public:
    const std::string& name() const override { return name_; }
    void bind(lumora::audioenginecore::PlaybackRequest) override {}
    std::shared_ptr<AudioNode> makeNode(const AudioFormat& format) override {
        const double step = 2 * 3.14159265358979 * 440 / format.sampleRate();
        return std::make_shared<SourceNode>(
            format, [step, phase = 0.0](bool&, const AudioTimeStamp&, std::uint32_t frames, BufferList& output) mutable {
                for (std::uint32_t i = 0; i < frames; ++i, phase += step)
                    for (std::uint32_t b = 0; b < output.numberBuffers; ++b)
                        static_cast<float*>(output[b].data)[i] = static_cast<float>(0.25 * std::sin(phase));
                return kNoErr;
            });
    }
    void detachNode() override {}
    void suspend() override {}
    void resume() override {}

private:
    std::string name_ = "tone";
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
        target.graph.sources = {std::make_shared<Tone>()};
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
