// The PipeWire hardware and stream units against a private daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Audio/PipeWireAudioHardware.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::platform::audio {
namespace {

using testing::PipeWirePeer;

// Reads one fixed-size property into a zeroed T. After a failed read a zero can't be told from a
// real zero, so a caller that cares passes `status` and checks it.
template <class T>
T value(AudioHardware& hardware, AudioObjectID object, PropertyAddress address, OSStatus* status = nullptr) {
    T out{};
    std::uint32_t size = sizeof out;
    const auto result = hardware.getPropertyData(object, address, size, &out);
    if (status != nullptr) *status = result;
    return out;
}

// Asks for the size first, then for the ids. Any failure gives an empty list, which to the polling
// tests looks the same as no devices yet.
std::vector<AudioObjectID> devices(AudioHardware& hardware) {
    std::uint32_t size = 0;
    if (hardware.getPropertyDataSize(kSystemObjectID, {kPropertyDevices}, size) != kNoErr) return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (hardware.getPropertyData(kSystemObjectID, {kPropertyDevices}, size, ids.data()) != kNoErr) return {};
    // The list is trimmed to the size held after the read, so if it shrank between the two calls,
    // no zero ids stay at its tail.
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// An id that can't be read gives an empty string, so `find` passes over a device that goes away
// while it walks the list.
std::string uid(AudioHardware& hardware, AudioObjectID object) {
    PropertyObject text;
    if (hardware.getPropertyObject(object, {kPropertyDeviceUID}, text) != kNoErr) return {};
    return std::get<std::string>(text);
}

// Returns 0 for a name not in the list, which the tests use to wait for a device to come or go.
// The list is asked for anew on each call.
AudioObjectID find(AudioHardware& hardware, const std::string& name) {
    for (auto id : devices(hardware))
        if (uid(hardware, id) == name) return id;
    return 0;
}

// Waits, boundedly, for something the daemon does on its own time.
bool eventually(const auto& condition) {
    // 1500 rounds of 10 ms put the limit at about 15 seconds plus the time the condition itself
    // takes. A condition that holds early ends the wait at once.
    for (int i = 0; i < 1500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, so a change during that sleep still counts.
    return condition();
}

// Gives each test its own daemon and a hardware object connected to it. `peer` is declared before
// `hardware`, so the fixture lets go of the connection before it lets go of the daemon.
class PipeWireAudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        peer = PipeWirePeer::start(whyNot);
        // A skip in SetUp also keeps the test body from running, so a machine that can't start the
        // daemon reports skipped tests, not failed ones.
        if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
        PipeWireAudioHardware::Options options;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logs.push_back(line);
        };
        hardware = PipeWireAudioHardware::connect(options, whyNot);
        ASSERT_TRUE(hardware) << whyNot;
        // Devices show up some time after the connection is made. Waiting for both here lets the
        // test bodies call `find` once, without polling.
        ASSERT_TRUE(eventually([&] { return find(*hardware, "test-sink") != 0 && find(*hardware, "test-source") != 0; }));
    }

    std::unique_ptr<PipeWirePeer> peer;
    std::shared_ptr<PipeWireAudioHardware> hardware;
    std::mutex mutex;
    std::vector<std::string> logs;
};

TEST_F(PipeWireAudioHardwareTest, ListsSinkAndSourceWithTheirShapeAndDefaults) {
    const auto sink = find(*hardware, "test-sink");
    const auto source = find(*hardware, "test-source");
    PropertyObject name;
    ASSERT_EQ(hardware->getPropertyObject(sink, {kPropertyDeviceName}, name), kNoErr);
    EXPECT_EQ(std::get<std::string>(name), "Test Sink");
    EXPECT_EQ(value<FourCharCode>(*hardware, sink, {kPropertyTransportType}), fourCC("virt"));
    EXPECT_EQ(value<double>(*hardware, sink, {kPropertyNominalSampleRate}), 48000.0);
    EXPECT_EQ(value<std::uint32_t>(*hardware, sink, {kPropertyBufferFrameSize}), 1024U);
    // A sink may be the default for output only and a source for input, so the same property is
    // asked under both scopes.
    EXPECT_EQ(value<std::uint32_t>(*hardware, sink, {kPropertyCanBeDefaultDevice, kScopeOutput}), 1U);
    EXPECT_EQ(value<std::uint32_t>(*hardware, sink, {kPropertyCanBeDefaultDevice, kScopeInput}), 0U);
    EXPECT_EQ(value<std::uint32_t>(*hardware, source, {kPropertyCanBeDefaultDevice, kScopeInput}), 1U);
    // The defaults may arrive later than the devices themselves, so they are polled where the
    // shape above is read once.
    EXPECT_TRUE(eventually([&] { return value<AudioObjectID>(*hardware, kSystemObjectID, {kPropertyDefaultOutputDevice}) == sink; }));
    EXPECT_TRUE(eventually([&] { return value<AudioObjectID>(*hardware, kSystemObjectID, {kPropertyDefaultInputDevice}) == source; }));

    // Asking for 10 ms at 48 kHz is granted as the daemon would: a power of two.
    const std::uint32_t frames = 480;
    ASSERT_EQ(hardware->setPropertyData(sink, {kPropertyBufferFrameSize}, sizeof frames, &frames), kNoErr);
    // The request is rounded down, not to the nearest: 512 is closer to 480, but 256 is the
    // largest power of two that fits within it.
    EXPECT_EQ(value<std::uint32_t>(*hardware, sink, {kPropertyBufferFrameSize}), 256U);
    EXPECT_FALSE(hardware->hasProperty(sink, {fourCC("zzzz")}));
    OSStatus missing = 0;
    // The status is what counts here, since the zeroed value returned for an unknown object proves
    // nothing.
    value<double>(*hardware, 999999, {kPropertyNominalSampleRate}, &missing);
    EXPECT_NE(missing, kNoErr);
}

// Takes one extra sink through its life: added, made default, volume changed from both sides,
// removed. The steps build on each other, so their order matters. The counters are atomic because
// listeners may run on another thread while the test polls.
TEST_F(PipeWireAudioHardwareTest, NotifiesDeviceListDefaultAndVolumeChanges) {
    std::atomic<int> listChanges{0};
    std::atomic<int> defaultChanges{0};
    ListenerID listId = 0;
    ListenerID defaultId = 0;
    ASSERT_EQ(hardware->addPropertyListener(kSystemObjectID, {kPropertyDevices}, [&](auto, auto) { ++listChanges; }, listId), kNoErr);
    ASSERT_EQ(hardware->addPropertyListener(kSystemObjectID, {kPropertyDefaultOutputDevice}, [&](auto, auto) { ++defaultChanges; }, defaultId), kNoErr);

    ASSERT_TRUE(peer->addNullNode("second-sink", true));
    EXPECT_TRUE(eventually([&] { return find(*hardware, "second-sink") != 0; }));
    EXPECT_TRUE(eventually([&] { return listChanges.load() > 0; }));  // listeners hear after the cache changes
    ASSERT_TRUE(peer->setDefaultSink("second-sink"));
    EXPECT_TRUE(eventually([&] {
        return value<AudioObjectID>(*hardware, kSystemObjectID, {kPropertyDefaultOutputDevice}) == find(*hardware, "second-sink");
    }));
    EXPECT_TRUE(eventually([&] { return defaultChanges.load() > 0; }));  // listeners hear after the cache changes

    const auto second = find(*hardware, "second-sink");
    std::atomic<int> volumeChanges{0};
    ListenerID volumeId = 0;
    // The volume may become known only after the node is listed, so the test waits for the
    // property before it adds a listener to it.
    ASSERT_TRUE(eventually([&] { return hardware->hasProperty(second, {kPropertyVolumeScalar, kScopeOutput, 1}); }));
    // Volume is offered per channel, as elements 1 and 2; element 0 has none.
    EXPECT_FALSE(hardware->hasProperty(second, {kPropertyVolumeScalar, kScopeOutput, 0}));
    ASSERT_EQ(hardware->addPropertyListener(second, {kPropertyVolumeScalar, kScopeOutput, 1}, [&](auto, auto) { ++volumeChanges; }, volumeId), kNoErr);
    ASSERT_TRUE(peer->setVolume("second-sink", 0.25));
    // The value is compared with a tolerance of 0.001, as it may pass through conversions on its
    // way through the daemon.
    EXPECT_TRUE(eventually([&] { return std::abs(value<float>(*hardware, second, {kPropertyVolumeScalar, kScopeOutput, 1}) - 0.25F) < 1e-3F; }));
    EXPECT_TRUE(eventually([&] { return volumeChanges.load() > 0; }));  // listeners hear after the cache changes
    // And our own write reaches the daemon.
    const float half = 0.5F;
    // Both channels get the same value, because the tool prints a single figure for the sink. It
    // is asked about the default sink, which is second-sink since the change above.
    ASSERT_EQ(hardware->setPropertyData(second, {kPropertyVolumeScalar, kScopeOutput, 1}, sizeof half, &half), kNoErr);
    ASSERT_EQ(hardware->setPropertyData(second, {kPropertyVolumeScalar, kScopeOutput, 2}, sizeof half, &half), kNoErr);
    EXPECT_TRUE(eventually([&] { return peer->tool({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"}).value_or("").find("0.50") != std::string::npos; }));

    ASSERT_TRUE(peer->removeNode("second-sink"));
    EXPECT_TRUE(eventually([&] { return find(*hardware, "second-sink") == 0; }));
    EXPECT_EQ(hardware->removePropertyListener(kSystemObjectID, {kPropertyDevices}, listId), kNoErr);
    // An identifier is good for one removal; the second must be refused.
    EXPECT_NE(hardware->removePropertyListener(kSystemObjectID, {kPropertyDevices}, listId), kNoErr);
}

// Receives captured audio and keeps a running verdict on it. The flags are sticky: `heard` only
// ever turns true, `rising` and `inThePast` only ever turn false, so one bad block among many
// still shows when the test looks at the end.
struct Capture {
    std::atomic<int> blocks{0};
    std::atomic<bool> heard{false};
    std::atomic<bool> rising{true};
    // A captured block has already happened: its last frame is never later than its delivery.
    std::atomic<bool> inThePast{true};
    // Touched only inside the callback, so it needs no atomic. It starts at 0, so the first block
    // passes with any time above zero.
    std::uint64_t lastHost = 0;
    AudioIOUnit* unit = nullptr;
    std::array<float, 8192> samples{};

    // The callback is told that frames are ready but takes no samples from its last argument. It
    // fetches them itself by calling `render` on the unit with a buffer of its own.
    static OSStatus input(void* context, std::uint32_t* flags, const AudioTimeStamp* time, std::uint32_t bus,
                          std::uint32_t frames, BufferList*) {
        auto& self = *static_cast<Capture*>(context);
        AudioBuffer buffer{1, frames * 4, self.samples.data()};
        BufferList list{1, &buffer};
        // The size check must come first: it keeps `render` from writing beyond the 8192 floats of
        // `samples`.
        if (frames > self.samples.size() || self.unit->render(flags, time, bus, frames, &list) != kNoErr) return -1;
        for (std::uint32_t i = 0; i < frames; ++i)
            if (std::abs(self.samples[i]) > 0.01F) self.heard = true;
        // A repeated time counts as a fault too, since each block must start later than the one
        // before.
        if (time->hostTime <= self.lastHost) self.rising = false;
        // Host times are in nanoseconds and the first frame carries the block's time. For 1024
        // frames the last one lies 1023 * 1e9 / 48000 = 21312500 ns after it.
        const auto lastFrame = time->hostTime + static_cast<std::uint64_t>((frames - 1) * 1e9 / 48000);
        if (lastFrame > hostTimeNow()) self.inThePast = false;
        self.lastHost = time->hostTime;
        // Counted last, so a test that sees the count rise also sees the flags those blocks have
        // set.
        ++self.blocks;
        return kNoErr;
    }
};

// Builds a capture unit that is set up but neither initialized nor started; the caller does both.
// The unit keeps a pointer to `capture`, which must outlive it, so the tests declare the Capture
// first.
std::unique_ptr<AudioIOUnit> openCapture(PipeWireAudioHardware& hardware, AudioObjectID device, Capture& capture,
                                         std::uint32_t channels = 1) {
    auto provider = hardware.unitProvider();
    std::unique_ptr<AudioIOUnit> unit;
    EXPECT_EQ(provider->makeUnit(unit), kNoErr);
    const std::uint32_t on = 1;
    const std::uint32_t off = 0;
    // Input is bus 1 and output is bus 0. Switching the second off leaves a unit that only
    // records.
    unit->setProperty(kUnitPropertyEnableIO, kUnitScopeInput, 1, &on, 4);
    unit->setProperty(kUnitPropertyEnableIO, kUnitScopeOutput, 0, &off, 4);
    unit->setProperty(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, &device, 4);
    // The 48000 here must match the rate that Capture::input uses to work out when the last frame
    // was taken.
    const auto format = AudioFormat(CommonFormat::float32, 48000, channels, false).streamDescription();
    EXPECT_EQ(unit->setProperty(kUnitPropertyStreamFormat, kUnitScopeOutput, 1, &format, sizeof format), kNoErr);
    const RenderCallback callback{&Capture::input, &capture};
    unit->setProperty(kUnitPropertySetInputCallback, kUnitScopeGlobal, 0, &callback, sizeof callback);
    // Must be set before the unit starts, as the callback renders through this pointer.
    capture.unit = unit.get();
    return unit;
}

TEST_F(PipeWireAudioHardwareTest, CaptureStreamHearsTheToneWithRisingHostTimesOnlyWhileActive) {
    const auto source = find(*hardware, "test-source");
    Capture capture;
    auto unit = openCapture(*hardware, source, capture);
    ASSERT_EQ(unit->initialize(), kNoErr);
    AudioObjectID current = 0;
    std::uint32_t size = 4;
    // The unit may name its device only once the stream is linked, so this too is polled.
    EXPECT_TRUE(eventually([&] {
        unit->getProperty(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, &current, size);
        return current == source;
    }));
    EXPECT_EQ(capture.blocks.load(), 0);  // connected inactive
    ASSERT_EQ(unit->start(), kNoErr);
    // More than ten blocks, so that `rising` has compared a run of times and not just the first
    // with zero.
    EXPECT_TRUE(eventually([&] { return capture.blocks.load() > 10; }));
    EXPECT_TRUE(capture.heard.load());
    EXPECT_TRUE(capture.rising.load());
    EXPECT_TRUE(capture.inThePast.load());
    EXPECT_EQ(unit->stop(), kNoErr);
    EXPECT_EQ(unit->uninitialize(), kNoErr);
}

// A 440 Hz sine at half of full scale, far above the 0.01 that the listeners count as sound.
struct Tone {
    double phase = 0;
    static OSStatus render(void* context, std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                           BufferList* data) {
        auto& self = *static_cast<Tone*>(context);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float sample = static_cast<float>(0.5 * std::sin(self.phase));
            // The phase carries over from one callback to the next, so blocks join without a jump.
            // Each frame adds about 0.0576 radians, which makes a cycle about 109 frames long.
            self.phase += 2 * 3.14159265358979 * 440 / 48000;
            // The format is not interleaved: each channel has its own buffer, and all get the same
            // sample.
            for (std::uint32_t c = 0; c < data->numberBuffers; ++c) static_cast<float*>((*data)[c].data)[i] = sample;
        }
        return kNoErr;
    }
};

TEST_F(PipeWireAudioHardwareTest, PlaybackStreamReachesTheSinkMonitor) {
    const auto sink = find(*hardware, "test-sink");
    auto provider = hardware->unitProvider();
    std::unique_ptr<AudioIOUnit> player;
    ASSERT_EQ(provider->makeUnit(player), kNoErr);
    player->setProperty(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, &sink, 4);
    const auto format = AudioFormat(CommonFormat::float32, 48000, 2, false).streamDescription();
    // The mirror image of openCapture: what the callback supplies enters on the input scope of bus
    // 0, so the format and the callback are set there.
    ASSERT_EQ(player->setProperty(kUnitPropertyStreamFormat, kUnitScopeInput, 0, &format, sizeof format), kNoErr);
    Tone tone;
    const RenderCallback callback{&Tone::render, &tone};
    player->setProperty(kUnitPropertySetRenderCallback, kUnitScopeInput, 0, &callback, sizeof callback);
    ASSERT_EQ(player->initialize(), kNoErr);
    ASSERT_EQ(player->start(), kNoErr);

    Capture monitor;
    // Opening a capture on the id of a sink records what that sink plays, so the tone comes back
    // through `monitor`.
    auto unit = openCapture(*hardware, sink, monitor, 2);
    ASSERT_EQ(unit->initialize(), kNoErr);
    ASSERT_EQ(unit->start(), kNoErr);
    EXPECT_TRUE(eventually([&] { return monitor.heard.load(); }));
}

// A render callback that asks to rest on every quantum while it has nothing to
// play. Asked to, it holds the quantum that asks until the test has woken the
// unit: the wake lands between the ask and the rest.
struct Resting {
    std::atomic<bool> toPlay{false};
    std::atomic<int> quanta{0};
    std::atomic<bool> holdNextAsk{false};
    std::atomic<int> held{0};  // 1 while a quantum that asked waits, 2 once the test has woken the unit
    static OSStatus render(void* context, std::uint32_t* flags, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                           BufferList* data) {
        auto& self = *static_cast<Resting*>(context);
        // Silence is written on every quantum, whether or not there is something to play, so the
        // buffers never go out unfilled.
        for (std::uint32_t c = 0; c < data->numberBuffers; ++c) std::fill_n(static_cast<float*>((*data)[c].data), frames, 0.0F);
        if (!self.toPlay.load()) {
            *flags |= kRenderOutputMayRest;
            // The exchange clears the request as it reads it, so one request holds one quantum.
            if (self.holdNextAsk.exchange(false)) {
                self.held = 1;
                while (self.held.load() != 2) std::this_thread::yield();
            }
        }
        // Counted at the end, so a held quantum adds to the count only after the test has let it
        // go.
        self.quanta.fetch_add(1);
        return kNoErr;
    }
};

// Even rounds let the stream come fully to rest before the wake; odd rounds wake it while a
// quantum that has asked to rest is still inside the callback. In both cases quanta must flow
// again, or the wake was lost.
TEST_F(PipeWireAudioHardwareTest, AnOutputRestsWhenItsCallbackSaysSoAndEveryWakeRunsItAgain) {
    const auto sink = find(*hardware, "test-sink");
    auto provider = hardware->unitProvider();
    std::unique_ptr<AudioIOUnit> player;
    ASSERT_EQ(provider->makeUnit(player), kNoErr);
    player->setProperty(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, &sink, 4);
    const auto format = AudioFormat(CommonFormat::float32, 48000, 2, false).streamDescription();
    ASSERT_EQ(player->setProperty(kUnitPropertyStreamFormat, kUnitScopeInput, 0, &format, sizeof format), kNoErr);
    Resting resting;
    const RenderCallback callback{&Resting::render, &resting};
    player->setProperty(kUnitPropertySetRenderCallback, kUnitScopeInput, 0, &callback, sizeof callback);
    ASSERT_EQ(player->initialize(), kNoErr);
    ASSERT_EQ(player->start(), kNoErr);
    // An unanswered query counts as running, so a failed query can't pass for rest. The check
    // after the loop falls back to an empty string for the same reason.
    const auto isResting = [&] { return peer->nodeState("lumora.playback").value_or("running") != "running"; };

    for (int round = 0; round < 6; ++round) {
        resting.toPlay = false;
        if (round % 2 == 0) {
            // Nothing to play: the stream goes inactive, as the daemon reports it; a wake runs it again.
            EXPECT_TRUE(eventually(isResting)) << "round " << round << ": the stream runs with nothing to play";
        } else {
            // Something to play from a moment between the quantum that asks to rest and the rest itself.
            resting.holdNextAsk = true;
            // Once `held` is 1 the callback has set its flag but not returned, so the unit can't
            // have acted on the request yet.
            ASSERT_TRUE(eventually([&] { return resting.held.load() == 1; }));
        }
        // Set before the wake, so that the first quantum it brings finds something to play and
        // doesn't ask to rest again. Only then is a held quantum released.
        resting.toPlay = true;
        player->wake();
        resting.held = 2;
        const int woken = resting.quanta.load();
        // The quantum just released may still add one to the count, so a single step proves
        // nothing. At least three show that the stream really runs.
        ASSERT_TRUE(eventually([&] { return resting.quanta.load() > woken + 2; })) << "round " << round << " stayed asleep";
        resting.held = 0;
    }
    EXPECT_EQ(peer->nodeState("lumora.playback").value_or(""), "running");

    // A stopped unit stays stopped through a wake.
    ASSERT_EQ(player->stop(), kNoErr);
    EXPECT_TRUE(eventually(isResting));
    const int stopped = resting.quanta.load();
    player->wake();
    // At 1024 frames a quantum lasts about 21 ms, so a unit that ran again would have had time for
    // about nine.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(resting.quanta.load(), stopped);
    EXPECT_EQ(player->uninitialize(), kNoErr);
}

// A tap hands its samples straight to the procedure, so unlike Capture there is no `render` call.
// Only the first buffer is looked at, with its length in 4-byte floats.
struct TapListener {
    std::atomic<int> blocks{0};
    std::atomic<bool> heard{false};
    static void procedure(void* context, const BufferList& input, const AudioTimeStamp&) {
        auto& self = *static_cast<TapListener*>(context);
        const auto* samples = static_cast<const float*>(input[0].data);
        for (std::uint32_t i = 0; i < input[0].dataByteSize / 4; ++i)
            if (std::abs(samples[i]) > 0.01F) self.heard = true;
        ++self.blocks;
    }
};

// The tone of a child process tells the two taps apart: the system tap must hear it, the process
// tap must not until this process plays something itself.
TEST_F(PipeWireAudioHardwareTest, TheSystemTapHearsOtherClientsAndTheProcessTapOnlyThisProcess) {
    const pid_t child = peer->playTone(440.0, "tone-other");
    ASSERT_GT(child, 0);
    // Declared first: the taps' threads write into them until the taps go.
    TapListener everything;
    TapListener ours;
    auto taps = hardware->tapProvider();
    std::unique_ptr<PlatformProcessTap> system;
    std::unique_ptr<PlatformProcessTap> own;
    ASSERT_EQ(taps->makeTap({"Lumora System Audio", true}, system), kNoErr);
    ASSERT_EQ(taps->makeTap({"Lumora Process Audio", false}, own), kNoErr);
    EXPECT_EQ(system->format().sampleRate, 48000.0);
    EXPECT_EQ(system->format().channelsPerFrame, 1U);
    ASSERT_EQ(system->start(&TapListener::procedure, &everything), kNoErr);
    ASSERT_EQ(own->start(&TapListener::procedure, &ours), kNoErr);
    // This wait also proves that the child's tone is sounding, without which the silence of the
    // process tap below would mean nothing.
    EXPECT_TRUE(eventually([&] { return everything.heard.load(); }));
    // Unlinked, the process tap still runs, silent: the child is not this process.
    EXPECT_TRUE(eventually([&] { return ours.blocks.load() > 10; }));
    // Has to be checked before our own player starts, because `heard` never goes back to false.
    EXPECT_FALSE(ours.heard.load());

    // Our own playback is heard as soon as its stream appears.
    const auto sink = find(*hardware, "test-sink");
    auto provider = hardware->unitProvider();
    std::unique_ptr<AudioIOUnit> player;
    ASSERT_EQ(provider->makeUnit(player), kNoErr);
    player->setProperty(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, &sink, 4);
    const auto format = AudioFormat(CommonFormat::float32, 48000, 2, false).streamDescription();
    ASSERT_EQ(player->setProperty(kUnitPropertyStreamFormat, kUnitScopeInput, 0, &format, sizeof format), kNoErr);
    Tone tone;
    const RenderCallback callback{&Tone::render, &tone};
    player->setProperty(kUnitPropertySetRenderCallback, kUnitScopeInput, 0, &callback, sizeof callback);
    ASSERT_EQ(player->initialize(), kNoErr);
    ASSERT_EQ(player->start(), kNoErr);
    EXPECT_TRUE(eventually([&] { return ours.heard.load(); }));
    EXPECT_EQ(own->stop(), kNoErr);
    peer->stop(child);
}

TEST_F(PipeWireAudioHardwareTest, AStoppedDaemonTurnsEveryCallIntoAnError) {
    // Looked up while the daemon still runs, so the failure below comes from the lost connection
    // and not from an id that was never valid.
    const auto sink = find(*hardware, "test-sink");
    peer->stopDaemon();
    // The loss is noticed some time after the daemon ends; the calls below are made only once it
    // has been.
    EXPECT_TRUE(eventually([&] { return !hardware->isConnected(); }));
    OSStatus status = 0;
    value<double>(*hardware, sink, {kPropertyNominalSampleRate}, &status);
    EXPECT_LT(status, 0);
    std::uint32_t size = 0;
    EXPECT_LT(hardware->getPropertyDataSize(kSystemObjectID, {kPropertyDevices}, size), 0);
}

TEST(PipeWireDeviceData, DefaultNodeNamesAndTransports) {
    EXPECT_EQ(defaultNodeName(R"({ "name": "alsa_output.pci" })"), "alsa_output.pci");
    EXPECT_EQ(defaultNodeName(R"({"other": [1, {"a": 2}], "name": "x"})"), "x");
    // Text that isn't an object, is cut short, lacks the key or holds something other than a
    // string under it gives an empty name and no exception.
    for (const char* bad : {"", "[]", "{", R"({"name": [1]})", R"({"nam": "x"})", "null"}) EXPECT_EQ(defaultNodeName(bad), "") << bad;
    EXPECT_EQ(transportType("", "", "", "", false), fourCC("virt"));
    EXPECT_EQ(transportType("usb", "alsa", "", "", true), fourCC("usb "));
    EXPECT_EQ(transportType("", "bluez5", "headset", "", true), fourCC("blue"));
    // Differs from the last case only in its fourth argument: hdmi in it wins over the built-in
    // answer that the other three would give.
    EXPECT_EQ(transportType("pci", "alsa", "internal", "output:hdmi-stereo", true), fourCC("hdmi"));
    EXPECT_EQ(transportType("pci", "alsa", "internal", "output:analog-stereo", true), fourCC("bltn"));
}

}  // namespace
}  // namespace lumora::platform::audio
