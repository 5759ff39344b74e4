/*
 * Drives a capture chain by hand through an in-memory audio unit and checks what reaches its
 * consumers and taps. A test prepares the unit first, then builds the chain, which configures and
 * initializes it, and finally runs the unit's callback in place of the system. Consumers receive
 * their blocks inside that callback, in order, while taps are served later from a thread of their
 * own. Several tests break one step of the setup and check that everything done before it is
 * undone. The last one feeds the render directly, without a unit, as a loopback source does.
 */
#include "AudioEngineBackendMacOS/CaptureChain.h"

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "ThrownError.h"

#include "Audio/InMemoryAudioUnit.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "AudioUtils/SampleBufferView.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace capturechaintests {

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using lumora::audioenginecore::Consumer;
using lumora::audioenginecore::Tap;
using lumora::audioutils::AudioThread;
using lumora::audioutils::SampleBufferView;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using Op = InMemoryAudioUnit::Operation;
namespace loggers = lumora::audioenginecore::loggers;

namespace {

constexpr AudioObjectID kDevice = 5;

// A two-channel input at 48 kHz. The two sizes are parameters because they play different parts:
// maximumFrames limits a callback and belongs to the layout a chain is matched on, while
// bufferFrames may change without a rebuild.
HardwareDevice stereoMicrophone(std::uint32_t maximumFrames = 1024, std::uint32_t bufferFrames = 256) {
    HardwareDevice device;
    device.id = kDevice;
    device.device = {"mic", "Desk Mic", AudioDevice::Kind::usb, false};
    device.inputChannels = 2;
    device.canBeDefaultInput = true;
    device.sampleRate = 48000;
    device.bufferFrames = bufferFrames;
    device.maximumFrames = maximumFrames;
    return device;
}

// The unit as the server leaves it once initialized on `device`.
InMemoryAudioUnit& healthyUnit(InMemoryAudioUnitProvider& units, const HardwareDevice& device) {
    // The prepared unit is the one the next chain receives, so a test can script it beforehand and
    // keep the reference for inspection.
    auto& unit = units.prepare();
    unit.define(kUnitPropertyStreamFormat, kUnitScopeOutput, 1, device.format(AudioPort::input)->streamDescription());
    return unit;
}

// Records the first sample of each channel of what a consumer received, and in which order consumers ran.
struct Recorder {
    // Guards both lists, which consumer blocks fill and the test reads afterwards.
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::vector<float>> firstSamples;

    std::shared_ptr<Consumer> consumer(std::string name) {
        return std::make_shared<Consumer>(name, std::nullopt, [this, name](const SampleBufferView& view) {
            std::lock_guard lock(mutex);
            order.push_back(name);
            std::vector<float> first;
            // Channels come in separate buffers, so the first float of each buffer is the first
            // sample of one channel.
            for (std::uint32_t i = 0; i < view.list->numberBuffers; ++i)
                first.push_back(static_cast<const float*>((*view.list)[i].data)[0]);
            firstSamples.push_back(first);
        });
    }
};

// Refuses each format in prepare, and counts resets so that a test can tell whether a consumer
// that never became ready is reset anyway.
class FailingConsumer final : public lumora::audioenginecore::AudioConsumer {
public:
    const std::string& name() const override { return name_; }
    lumora::audioenginecore::AudioConsumerBlock prepare(const AudioFormat& format, int) override {
        throw AudioError::formatRejected(format);
    }
    void reset() override { ++resets; }
    int resets = 0;

private:
    std::string name_ = "broken";
};

// Holds what a CaptureChain needs from outside. Tests declare it before the chain, so the chain is
// destroyed first, while the unit provider and the tap thread still exist.
struct Chain {
    InMemoryAudioUnitProvider units;
    std::shared_ptr<AudioThread> thread = std::make_shared<AudioThread>("audio.tap");
    TapBlock tapBlock{std::chrono::milliseconds(100)};

    std::unique_ptr<CaptureChain> make(const HardwareDevice& device, Consumers consumers, Taps taps = {}) {
        return std::make_unique<CaptureChain>(device, std::move(consumers), taps, tapBlock, thread, units,
                                              loggers::engine());
    }
};


}  // namespace

TEST(CaptureChain, DeliversToConsumersInOrderThenToTheTaps) {
    Chain c;
    Recorder recorder;
    auto& unit = healthyUnit(c.units, stereoMicrophone());
    std::promise<double> tapped;
    // The tap may be called several times, and setting a promise twice throws, so just the first
    // time stamp is kept.
    std::once_flag once;
    auto tap = std::make_shared<Tap>("meter", std::nullopt, [&](const PCMBuffer&, const AudioTime& time) {
        std::call_once(once, [&] { tapped.set_value(time.sampleTime); });
    });
    auto chain = c.make(stereoMicrophone(), {recorder.consumer("one"), recorder.consumer("two")}, {tap});
    // Building the chain has already chosen the device, set the frame limit and initialized the
    // unit. Starting is a separate step.
    EXPECT_EQ(unit.stored<AudioObjectID>(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0), kDevice);
    EXPECT_EQ(unit.stored<std::uint32_t>(kUnitPropertyMaximumFramesPerSlice, kUnitScopeGlobal, 0), 1024U);
    EXPECT_EQ(unit.calls().initialize, 1);
    EXPECT_FALSE(chain->isRunning());
    chain->start();
    // A second start is harmless: the unit sees one start call.
    chain->start();
    EXPECT_EQ(unit.calls().start, 1);

    unit.setCapturedSamples({std::vector<float>(256, 0.25F), std::vector<float>(256, -0.5F)});
    AudioTimeStamp time{};
    time.flags = kTimeStampSampleTimeValid;
    // 40 callbacks of 256 frames make 10,240 frames, about 213 ms at 48 kHz. That is more than two
    // tap blocks of 100 ms, or 4,800 frames each, so the tap has a full block to deliver.
    for (int i = 0; i < 40; ++i) {
        time.sampleTime = 256.0 * i;
        ASSERT_EQ(unit.runCallback(256, nullptr, &time), kNoErr);
    }
    {
        std::lock_guard lock(recorder.mutex);
        ASSERT_GE(recorder.order.size(), 2U);
        EXPECT_EQ(recorder.order[0], "one");
        EXPECT_EQ(recorder.order[1], "two");
        // One value per channel, taken from the first callback: left 0.25, right -0.5.
        EXPECT_EQ(recorder.firstSamples[0], (std::vector<float>{0.25F, -0.5F}));
    }
    auto future = tapped.get_future();
    // The tap runs on its own thread, so this waits with a bound instead of expecting the value at
    // once.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The time belongs to the start of the tap block, which began with the callback stamped 0, not
    // to the callback that filled it.
    EXPECT_EQ(future.get(), 0.0);

    chain->stop();
    EXPECT_EQ(unit.calls().stop, 1);
    EXPECT_FALSE(chain->isRunning());
    // Stopping also lets go of the consumers and removes the taps, so a stopped chain holds
    // nothing that a new one would need.
    EXPECT_TRUE(chain->bus().isReleased());
    EXPECT_TRUE(chain->bus().group().taps().empty());
}

// The limit is inclusive: 512 frames pass and 513 are turned away. A failure while rendering is
// returned with its own status, here -1. Neither of the two failed callbacks reaches the consumer,
// which leaves one delivery in all.
TEST(CaptureChain, CallbacksBeyondMaximumFramesAreRejected) {
    Chain c;
    Recorder recorder;
    auto& unit = healthyUnit(c.units, stereoMicrophone(512));
    auto chain = c.make(stereoMicrophone(512), {recorder.consumer("one")});
    EXPECT_EQ(unit.runCallback(512, nullptr), kNoErr);
    EXPECT_EQ(unit.runCallback(513, nullptr), -10874);
    unit.inject(Op::render, -1);
    EXPECT_EQ(unit.runCallback(10, nullptr), -1);
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.order.size(), 1U);
}

TEST(CaptureChain, SoftwareGain) {
    struct Case {
        float gain;
        float sample;
        float expected;
    };
    // A value with no short binary form, so that at gain 1 even the slightest rounding would
    // change its bits.
    const float odd = 0.1234567F;
    for (auto k : {Case{0.5F, 1.0F, 0.5F}, Case{1.0F, odd, odd}, Case{0.0F, 0.9F, 0.0F}, Case{2.0F, 0.75F, 1.5F}}) {
        Chain c;
        Recorder recorder;
        auto& unit = healthyUnit(c.units, stereoMicrophone());
        auto chain = c.make(stereoMicrophone(), {recorder.consumer("one")});
        // The gain is set after the chain is built and applies to the next callback.
        chain->render().setVolume(k.gain);
        unit.setCapturedSamples({std::vector<float>(8, k.sample), std::vector<float>(8, k.sample)});
        ASSERT_EQ(unit.runCallback(8, nullptr), kNoErr);
        std::lock_guard lock(recorder.mutex);
        // Block 0, channel 1: the second channel is read to show that the gain is not limited to
        // the first.
        float got = recorder.firstSamples.at(0).at(1);
        // Compares bits rather than values, which also tells 0 from negative 0. At gain 2 the
        // sample 0.75 becomes 1.5, so nothing is clipped at 1.
        EXPECT_EQ(std::memcmp(&got, &k.expected, sizeof got), 0) << k.gain;
    }
}

// Decides whether a running chain can be kept for a new request. Device id, frame limit and the
// list of consumers all have to agree.
TEST(CaptureChain, MatchesOnLayoutAndConsumerIdentity) {
    Chain c;
    Recorder recorder;
    auto one = recorder.consumer("one");
    healthyUnit(c.units, stereoMicrophone());
    auto chain = c.make(stereoMicrophone(1024, 256), {one});
    EXPECT_TRUE(chain->matches(stereoMicrophone(1024, 512), {one}));  // only the buffer size changed
    EXPECT_FALSE(chain->matches(stereoMicrophone(2048, 256), {one}));
    // Same name but another object: consumers are compared by identity, since the old one would go
    // on receiving otherwise.
    EXPECT_FALSE(chain->matches(stereoMicrophone(), {recorder.consumer("one")}));
    // The length of the list counts too, so naming the same consumer twice is a different request.
    EXPECT_FALSE(chain->matches(stereoMicrophone(), {one, one}));
    auto other = stereoMicrophone();
    other.id = 6;
    EXPECT_FALSE(chain->matches(other, {one}));
}

// Each case breaks one step of the setup. Whichever it is, the constructor throws the matching
// error, the consumer is left unprepared and the unit is destroyed.
TEST(CaptureChain, SetUpFailuresReleaseWhatWasMade) {
    struct Case {
        const char* name;
        void (*breakUnit)(InMemoryAudioUnit&);
        AudioError expected;
        // Zero where the unit never got as far as being initialized. The last case fails after
        // initialization, when the device is read back as 9 instead of 5, so there it has to be
        // undone once.
        int uninitializes = 0;
    };
    const Case cases[] = {
        {"current device refused", [](InMemoryAudioUnit& u) { u.inject(kUnitPropertyCurrentDevice, Op::set, -3); },
         AudioError::system(AudioError::Operation::device, -3)},
        {"maximum frames refused",
         [](InMemoryAudioUnit& u) { u.inject(kUnitPropertyMaximumFramesPerSlice, Op::set, -4); },
         AudioError::system(AudioError::Operation::unit, -4)},
        {"callback refused", [](InMemoryAudioUnit& u) { u.inject(kUnitPropertySetInputCallback, Op::set, -5); },
         AudioError::system(AudioError::Operation::unit, -5)},
        {"initialize refused", [](InMemoryAudioUnit& u) { u.inject(Op::initialize, -6); },
         AudioError::system(AudioError::Operation::unit, -6)},
        {"another device granted",
         [](InMemoryAudioUnit& u) { u.pin<AudioObjectID>(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, 9); },
         AudioError::deviceUnavailable("9"), 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScopedCapturingLog log;
        Chain c;
        auto& unit = healthyUnit(c.units, stereoMicrophone());
        k.breakUnit(unit);
        // The record is held apart from the unit, so the counts can be read after the unit has
        // been destroyed.
        const auto calls = unit.callRecord();
        auto consumer = std::make_shared<Consumer>("one", std::nullopt, [](const SampleBufferView&) {});
        EXPECT_EQ(thrownError([&] { c.make(stereoMicrophone(), {consumer}); }), k.expected);
        EXPECT_FALSE(consumer->isPrepared());
        EXPECT_EQ(calls->destroyed, 1);
        EXPECT_EQ(calls->uninitialize, k.uninitializes);
    }
}

// Consumers are prepared in order, so when the second one throws, the first is already prepared
// and has to be reset. The error reaches the caller unchanged and is logged once with the
// consumer's name.
TEST(CaptureChain, AFailingConsumerResetsTheEarlierOnesAndIsLogged) {
    ScopedCapturingLog log;
    Chain c;
    healthyUnit(c.units, stereoMicrophone());
    auto first = std::make_shared<Consumer>("first", std::nullopt, [](const SampleBufferView&) {});
    auto broken = std::make_shared<FailingConsumer>();
    const auto format = *stereoMicrophone().format(AudioPort::input);
    EXPECT_EQ(thrownError([&] { c.make(stereoMicrophone(), {first, broken}); }), AudioError::formatRejected(format));
    EXPECT_FALSE(first->isPrepared());
    // The broken one is not reset, since its own prepare did not complete.
    EXPECT_EQ(broken->resets, 0);
    EXPECT_EQ(c.units.made().size(), 1U);
    const auto lines = log->take("ENGINE", LogLevel::error);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("consumer failed name=broken format=")) << lines[0];
}

TEST(CaptureChain, ADeviceWithoutInputIsUnavailableByName) {
    Chain c;
    auto device = stereoMicrophone();
    // No input channels, and further down no sample rate, each leave the device without a usable
    // input format.
    device.inputChannels = 0;
    EXPECT_EQ(thrownError([&] { c.make(device, {}); }), AudioError::deviceUnavailable("Desk Mic"));
    device = stereoMicrophone();
    device.sampleRate = 0;
    EXPECT_EQ(thrownError([&] { c.make(device, {}); }), AudioError::deviceUnavailable("Desk Mic"));
    // The format is checked before a unit is asked for, so there is nothing to release.
    EXPECT_TRUE(c.units.made().empty());
}

TEST(CaptureChain, AMissingTapThreadFailsTheBus) {
    ScopedCapturingLog log;
    InMemoryAudioUnitProvider units;
    healthyUnit(units, stereoMicrophone());
    auto consumer = std::make_shared<Consumer>("one", std::nullopt, [](const SampleBufferView&) {});
    // Passed in the place where the other tests give a thread: the argument carries either the
    // thread or the error that prevented it. The chain fails with that same error even though no
    // taps were asked for.
    const auto failure = AudioError::system(AudioError::Operation::thread, 11);
    EXPECT_EQ(thrownError([&] {
                  CaptureChain(stereoMicrophone(), {consumer}, {}, TapBlock(std::chrono::milliseconds(100)), failure,
                               units, loggers::engine());
              }),
              failure);
    EXPECT_FALSE(consumer->isPrepared());
    EXPECT_EQ(log->take("ENGINE", LogLevel::error).size(), 1U);
}

// Checks the path that takes buffers from a loopback source instead of pulling them from a unit.
// The source may have fewer channels than the bus, more frames than expected, or no buffers at
// all.
TEST(CaptureRender, LoopbackInputZeroFillsMissingChannelsAndDropsTheExcess) {
    Recorder recorder;
    const AudioFormat stereo(CommonFormat::float32, 48000, 2, false);
    auto bus = std::make_shared<BusFanout>(Consumers{recorder.consumer("one")}, Taps{}, stereo, 256, 64,
                                           TapBlock(std::chrono::milliseconds(100)),
                                           std::make_shared<AudioThread>("audio.tap"), loggers::engine());
    // The null unit is enough here, because loopback input brings its samples along.
    CaptureRender render(nullptr, bus, 64, stereo);
    // 100 frames of one channel, against the 64 given to the render and its two channels. The
    // surplus does not turn the call into an error.
    std::vector<float> mono(100, 0.5F);
    AudioBuffer buffer{1, static_cast<std::uint32_t>(mono.size() * sizeof(float)), mono.data()};
    const BufferList input{1, &buffer};
    EXPECT_EQ(render.loopbackInput(input, nullptr), kNoErr);
    EXPECT_EQ(CaptureRender::inputCallback(&render, nullptr, nullptr, 0, 8, nullptr), -10874);  // no unit
    const BufferList empty{};
    // An empty list is accepted but delivers nothing, which is why one block is recorded below.
    EXPECT_EQ(render.loopbackInput(empty, nullptr), kNoErr);
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.firstSamples.size(), 1U);
    // The channel that the mono source lacks reaches the consumer as zeros: 0.5 on the first, 0 on
    // the second.
    EXPECT_EQ(recorder.firstSamples[0], (std::vector<float>{0.5F, 0.0F}));
}

}  // namespace capturechaintests
