// Every real-time entry runs without allocating once it is warmed up: a
// counting operator new sees each allocation made by the thread that asked
// for counting.

#include <gtest/gtest.h>

#include "Audio/GraphEngine.h"
#include "AudioConverter/AudioConverter.h"
#include "AudioEngineCore/ProcessingUnit.h"
#include "AudioEngineCore/Tap.h"
#include "AudioEngineCore/testing/AllocationCounter.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "VMRingBuffer/VMRingBuffer.h"

using namespace lumora::audioenginecore;
using lumora::audioenginecore::testing::allocationsDuring;
using namespace lumora::platform::audio;
using lumora::audioutils::SampleBufferView;
using namespace std::chrono_literals;

namespace {

// One 10 ms stereo block at 48 kHz with a separate buffer per channel. The buffers point into left
// and right and the list points at buffers, so the declaration order matters, and a copied block
// would still refer to the original's memory.
struct StereoBlock {
    std::vector<float> left = std::vector<float>(480, 0.2F), right = std::vector<float>(480, -0.2F);
    AudioBuffer buffers[2] = {{1, 480 * 4, left.data()}, {1, 480 * 4, right.data()}};
    BufferList list{2, buffers};
    AudioTimeStamp time;
    StreamDescription format = AudioFormat(CommonFormat::float32, 48000, 2, false).streamDescription();
    SampleBufferView view() { return {&list, 480, &time, format}; }
};

}  // namespace

// Guards the other tests: if the counter were not hooked in, their expected zeros would pass
// without proving anything. The vector object and its storage make two allocations.
TEST(RealtimeAllocation, TheCounterSeesAllocations) {
    EXPECT_GE(allocationsDuring([] {
                  auto* escaped = new std::vector<int>(100);
                  // The empty assembly statement makes the pointer look used. Without it the
                  // compiler may remove the new and delete pair, and the count would drop to zero.
                  asm volatile("" : : "r"(escaped) : "memory");
                  delete escaped;
              }),
              2);
}

TEST(RealtimeAllocation, RingWritesAndReads) {
    lumora::vmringbuffer::VMRingBuffer<float> ring(4096);
    std::vector<float> block(480, 1.0F);
    EXPECT_EQ(allocationsDuring([&] {
                  // 100 rounds of 480 move 48000 samples through a ring asked to hold 4096, so the
                  // positions wrap many times and the wrap is measured too. Each round reads as
                  // much as it writes, so the ring can't fill up.
                  for (int i = 0; i < 100; ++i) {
                      ring.writer().write(block.data(), 480);
                      ring.reader().read([](std::span<const float> view) { return view.size(); });
                      ring.reader().advance(480);
                  }
              }),
              0);
}

TEST(RealtimeAllocation, ConvertingFanOutAndTapWrites) {
    auto thread = std::make_shared<lumora::audioutils::AudioThread>("audio.tap");
    auto group = std::make_shared<TapGroup>();
    const AudioFormat mono16(CommonFormat::float32, 16000, 1, false);
    TapStream stream(mono16, 1600, 6400, group, thread, loggers::audio());
    Consumer consumer("voice", mono16, [&](const SampleBufferView& view) { stream.write(view); });
    Fanout<AudioConsumerBlock> fanout;
    fanout.blocks.push_back(consumer.prepare(AudioFormat(CommonFormat::float32, 48000, 2, false), 480));
    StereoBlock block;
    // The first calls are left uncounted so that one-time setup in the converter and the stream is
    // over before measuring.
    for (int i = 0; i < 5; ++i) fanout(block.view());
    EXPECT_EQ(allocationsDuring([&] {
                  // Each block becomes about 160 frames at 16 kHz, so 200 of them complete around
                  // twenty tap blocks of 1600. The measured span therefore includes the writes
                  // that finish a block and not just plain copies.
                  for (int i = 0; i < 200; ++i) fanout(block.view());
              }),
              0);
}

TEST(RealtimeAllocation, TheVoiceChainFromCaptureToTapStream) {
    AudioWorker worker;
    VoiceProcessingUnit unit(BusKind::input, BusKind::output, TapBlock(100ms),
                             std::make_shared<lumora::audioutils::AudioThread>("audio.tap"), loggers::voiceProcessing(), worker);
    unit.attach(std::make_shared<Tap>("glow", std::nullopt, [](const PCMBuffer&, const AudioTime&) {}));
    const AudioFormat bus(CommonFormat::float32, 48000, 2, false);
    std::optional<AudioConsumerBlock> capture, reference;
    // Consumers are chosen and prepared and the processors configured in one worker job, and
    // runBlocking waits for it. Both optionals are therefore set before the test thread calls
    // receive on them.
    lumora::concurrencykit::runBlocking(worker.submit([&] {
        auto [c, r] = unit.unit()->activeConsumers();
        capture = c->prepare(bus, 480);
        reference = r->prepare(bus, 480);
        unit.unit()->configureProcessors(SessionConfiguration{});
    }).value());
    StereoBlock block;
    for (int i = 0; i < 5; ++i) {
        reference->receive(block.view());
        capture->receive(block.view());
    }
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 200; ++i) {
                      // The reference goes in before the capture in each round, the same order as
                      // in the warm-up, so the counted calls repeat a path that has already run.
                      reference->receive(block.view());
                      capture->receive(block.view());
                  }
              }),
              0);
}

TEST(RealtimeAllocation, MixerWithConvertedSourcesAndAPlayer) {
    GraphEngine engine;
    const AudioFormat graph(CommonFormat::float32, 48000, 2, false);
    engine.enableManualRendering(graph, 4800);
    engine.start();
    // 24 kHz mono differs from the graph in both rate and channel count, so the mixer has to
    // convert this source on each render instead of just adding it.
    auto speech = std::make_shared<SourceNode>(AudioFormat(CommonFormat::float32, 24000, 1, true),
                                               [](bool&, const AudioTimeStamp&, std::uint32_t, BufferList& out) {
                                                   // The number of samples comes from the byte size of
                                                   // the buffer handed in, at four bytes per float, so
                                                   // the callback fills exactly what was asked for.
                                                   std::fill_n(static_cast<float*>(out[0].data), out[0].dataByteSize / 4, 0.1F);
                                                   return kNoErr;
                                               });
    auto player = std::make_shared<PlayerNode>();
    for (const std::shared_ptr<GraphNode>& node : {std::static_pointer_cast<GraphNode>(speech), std::static_pointer_cast<GraphNode>(player)}) {
        engine.attach(node);
        engine.connectToMainMixer(node);
    }
    player->play();  // nothing scheduled: the player renders silence through the same path
    StereoBlock block;
    OSStatus error = 0;
    for (int i = 0; i < 5; ++i) engine.render(480, &block.list, error);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 200; ++i) engine.render(480, &block.list, error);
              }),
              0);
    // A failing render could return early and allocate nothing, so the zero above counts only
    // together with this check.
    EXPECT_EQ(error, kNoErr);
}
