// The backend on the private PipeWire daemon: real devices, streams and notifications.
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "AudioEngineBackendMacOS/testing/PipeWireBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/Continuation.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using namespace std::chrono_literals;
using lumora::audioenginecore::AudioWorker;
using lumora::audioenginecore::BusKind;
using lumora::audioenginecore::Consumer;
using lumora::audioutils::SampleBufferView;
namespace loggers = lumora::audioenginecore::loggers;

namespace {

// Waits, boundedly, for something the daemon does on its own time.
bool eventually(const auto& condition) {
    // Up to 1500 looks, 10 ms apart, bound the wait at roughly 15 seconds, while a condition that
    // already holds returns without sleeping.
    for (int i = 0; i < 1500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, because the condition may have come true during the final sleep.
    return condition();
}

// Counts delivered blocks and notes whether one of them was audible. The fields are atomic because
// audio threads write them while the test polls. The consumer captures this, so the listener has
// to live as long as the backend can deliver.
struct Listener {
    std::atomic<int> blocks{0};
    std::atomic<bool> heard{false};
    std::shared_ptr<Consumer> consumer() {
        return std::make_shared<Consumer>("listener", std::nullopt, [this](const SampleBufferView& view) {
            const auto* samples = static_cast<const float*>((*view.list)[0].data);
            for (int i = 0; i < view.frameCount; ++i)
                if (std::abs(samples[i]) > 0.01F) heard = true;
            // Counted after the scan, so a test that sees more than 10 blocks and then reads heard
            // has the verdict on all of those blocks.
            ++blocks;
        });
    }
};

class AudioBackendOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        peer = lumora::testing::PipeWirePeer::start(whyNot);
        // Without a daemon the test is skipped, not failed. TearDown still runs after a skip, with
        // backend null, which is why it checks first.
        if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
        hardware = PipeWireAudioHardware::connect({}, whyNot);
        ASSERT_TRUE(hardware) << whyNot;
        backend = lumora::audioenginebackend::testing::makePipeWireBackend(hardware, worker);
    }
    void TearDown() override {
        // The backend is dropped on the worker, where apply also runs. The empty job afterwards
        // lets work queued during the drop finish before the members go.
        if (backend) onWorker([&] { backend.reset(); });
        onWorker([] {});
    }
    // Blocks until the job is done, so bodies may capture the caller's locals by reference.
    void onWorker(std::function<void()> body) { lumora::concurrencykit::runBlocking(worker.perform(std::move(body)).value()); }
    Configuration apply(BusMode input, BusMode output, std::vector<std::shared_ptr<Consumer>> in = {},
                        std::vector<std::shared_ptr<Consumer>> out = {}) {
        Configuration target;
        target.input = input;
        target.output = output;
        target.graph.buses[BusKind::input].consumers.assign(in.begin(), in.end());
        target.graph.buses[BusKind::output].consumers.assign(out.begin(), out.end());
        Configuration result;
        onWorker([&] { result = backend->apply(target, {}); });
        return result;
    }

    // Members are destroyed in reverse order, so the daemon declared first goes last, after the
    // hardware connection that talks to it.
    std::unique_ptr<lumora::testing::PipeWirePeer> peer;
    // Outlive the backend: its real-time threads deliver into them until TearDown.
    Listener input;
    Listener output;
    Listener everything;
    Listener ours;
    std::shared_ptr<PipeWireAudioHardware> hardware;
    AudioWorker worker;
    std::shared_ptr<AudioBackend> backend;
};

TEST_F(AudioBackendOnPipeWire, TheToneReachesTheInputBusAndTheMixReachesTheOutputBus) {
    const auto result = apply(BusMode::active, BusMode::active, {input.consumer()}, {output.consumer()});
    // These stop the test before the device of a bus that did not come up is dereferenced below.
    ASSERT_EQ(result.input, BusMode::active);
    ASSERT_EQ(result.output, BusMode::active);
    const auto states = backend->busStates();
    EXPECT_EQ(states.at(BusKind::input).device->id, "test-source");
    EXPECT_EQ(states.at(BusKind::output).device->id, "test-sink");
    EXPECT_TRUE(states.at(BusKind::input).isRunning);
    EXPECT_TRUE(eventually([&] { return input.heard.load(); }));
    EXPECT_TRUE(eventually([&] { return input.blocks.load() > 10; })) << input.blocks.load();
    // For the output bus just the arrival of blocks is checked, not their loudness.
    EXPECT_TRUE(eventually([&] { return output.blocks.load() > 3; }));
    EXPECT_EQ(backend->sessionState().timing.sampleRate, 48000);
}

TEST_F(AudioBackendOnPipeWire, TheLoopbackBusHearsAnotherClientAndTheProcessBusDoesNot) {
    const pid_t child = peer->playTone(440.0, "tone-other");
    ASSERT_GT(child, 0);
    Configuration target;
    target.output = BusMode::active;
    target.graph.buses[BusKind::loopback].consumers = {everything.consumer()};
    target.graph.buses[BusKind::process].consumers = {ours.consumer()};
    onWorker([&] { backend->apply(target, {}); });
    const auto states = backend->busStates();
    EXPECT_TRUE(states.at(BusKind::loopback).isRunning);
    EXPECT_TRUE(states.at(BusKind::process).isRunning);
    EXPECT_TRUE(eventually([&] { return everything.heard.load(); }));
    EXPECT_TRUE(eventually([&] { return ours.blocks.load() > 10; }));
    // Silence means something only after the two waits above: the tone has been heard on the
    // loopback bus, and the process bus has delivered more than 10 blocks without it.
    EXPECT_FALSE(ours.heard.load());
    peer->stop(child);
}

TEST_F(AudioBackendOnPipeWire, DeviceAndVolumeChangesArePublishedAndALostDaemonLeavesBusErrors) {
    apply(BusMode::dormant, BusMode::dormant);
    ASSERT_TRUE(peer->addNullNode("second-sink", true));
    EXPECT_TRUE(eventually([&] { return backend->pendingEvents() > 0; }));
    EXPECT_TRUE(eventually([&] {
        const auto outputs = backend->devices()->value().outputs;
        return std::any_of(outputs.begin(), outputs.end(), [](auto& d) { return d.id == "second-sink"; });
    }));

    ASSERT_TRUE(peer->setVolume("test-sink", 0.25));
    // The level is optional, so it is tested before use, and the comparison allows 0.001 for the
    // conversion on the way through the daemon.
    EXPECT_TRUE(eventually([&] {
        const auto level = backend->volume(AudioPort::output)->value().level;
        return level && std::abs(*level - 0.25F) < 1e-3F;
    }));

    peer->stopDaemon();
    // Waiting for the list to empty makes the apply below meet a backend that has already noticed
    // the loss.
    EXPECT_TRUE(eventually([&] { return backend->devices()->value().outputs.empty(); }));
    Configuration target;
    target.input = BusMode::active;
    target.output = BusMode::active;
    bool threw = false;
    onWorker([&] {
        // Caught inside the job, so the exception does not have to cross from the worker to the
        // test thread.
        try {
            backend->apply(target, {});
        } catch (const AudioError&) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
    // The bus keeps its error after the throw, so the cause can still be read from busStates.
    EXPECT_EQ(backend->busStates().at(BusKind::output).error, AudioError::deviceUnavailable("output"));
}

}  // namespace
