/*
 * Builds devices on the in-memory hardware of a Machine, refreshes its catalog and checks the
 * device list, the defaults, the choice of device and the logged errors. The catalog tests follow
 * one order: change the hardware, call refresh, then read, with refresh's result telling whether
 * the list or the defaults changed. Injected faults stand in for properties that cannot be read,
 * and a ScopedCapturingLog collects what the catalog reports about them. The last two tests leave
 * the catalog out: one scales buffer sizes on a bare HardwareDevice, the other stores preferences
 * in in-memory user defaults.
 */
#include "AudioEngineBackendMacOS/DeviceCatalog.h"

#include <gtest/gtest.h>

#include "Audio/InMemoryAudioHardware.h"
#include "InMemoryMachine.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace devicecatalogtests {

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using Op = InMemoryAudioHardware::Operation;
using Kind = AudioDevice::Kind;
using lumora::audioenginebackend::testing::Machine;
using lumora::audioenginebackend::testing::Spec;

// Four devices go in and two come out. Object 11 is dropped because of its unique identifier and
// without a log line, while object 12 is dropped because its name cannot be read, which is logged
// as an error.
TEST(DeviceCatalog, ScanReadsEachDeviceAndSkipsOwnAggregatesAndUnnamedOnes) {
    ScopedCapturingLog log;
    Machine m;
    m.add({.id = 10, .uid = "mic", .inputs = 1, .defaultOutput = false, .rate = 44100, .frames = 441,
           .transport = fourCC("bltn")});
    m.add({.id = 11, .uid = "com.lumora.audio-engine.aggregate.1234", .inputs = 1, .outputs = 2});
    m.add({.id = 12, .uid = "nameless", .outputs = 2});
    // The name has to be removed after add(), since add() defines one for every device.
    m.hardware->remove(12, {kPropertyDeviceName});
    m.add({.id = 13, .uid = "speakers", .outputs = 6, .frames = 256, .transport = fourCC("hdmi")});
    m.setDefaults(10, 13);
    EXPECT_TRUE(m.catalog.refresh({}));

    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(m.catalog.devices().size(), 2U);
    const auto& mic = m.catalog.devices()[0];
    EXPECT_EQ(mic.id, 10U);
    // The last field stays false although object 10 is the default input. Entries in devices() do
    // not carry the default mark; deviceState() sets it per direction.
    EXPECT_EQ(mic.device, (AudioDevice{"mic", "Device mic", Kind::builtIn, false}));
    EXPECT_EQ(mic.inputChannels, 1);
    EXPECT_EQ(mic.outputChannels, 0);
    EXPECT_EQ(mic.bufferFrames, 441U);
    EXPECT_EQ(mic.maximumFrames, 17640U);  // 0.4 s at 44.1 kHz
    EXPECT_TRUE(mic.isUsable(AudioPort::input));
    EXPECT_FALSE(mic.isUsable(AudioPort::output));
    const auto& speakers = m.catalog.devices()[1];
    EXPECT_EQ(speakers.device.kind, Kind::display);
    auto format = speakers.format(AudioPort::output);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->channelCount(), 6U);
    // The low 16 bits of the tag repeat the channel count, 6.
    EXPECT_EQ(format->channelLayout()->tag, (147U << 16) | 6U);
    EXPECT_EQ(mic.format(AudioPort::input), AudioFormat(CommonFormat::float32, 44100, 1, false));
    // The microphone has no output channels, so it has no output format even though its rate is
    // known.
    EXPECT_EQ(mic.format(AudioPort::output), std::nullopt);
    EXPECT_EQ(m.catalog.defaultDevice(AudioPort::input), 10U);
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              std::vector<std::string>{"device identity read failed object=12 error=read 'lnam' failed: 2003332927"});

    // The same devices and defaults again: no change.
    EXPECT_FALSE(m.catalog.refresh({}));
    // Object 0 stands for no device, so the default output becomes empty. The device list is the
    // same as before, which shows that a changed default alone makes refresh report a change.
    m.setDefaults(10, 0);
    EXPECT_TRUE(m.catalog.refresh({}));
    EXPECT_EQ(m.catalog.defaultDevice(AudioPort::output), std::nullopt);
}

// Each fault has its own status, -1 to -6, so every log line can be matched to one property. The
// expected log follows the order in which the catalog reads, transport first and system defaults
// last, not the order of injection. None of these failures removes the device from the list.
TEST(DeviceCatalog, UnreadablePropertiesFallBackAndAreLogged) {
    ScopedCapturingLog log;
    Machine m;
    m.add({.id = 20, .uid = "odd", .inputs = 2, .outputs = 2});
    m.hardware->inject(20, {kPropertyNominalSampleRate}, Op::read, -1);
    m.hardware->inject(20, {kPropertyBufferFrameSize}, Op::read, -2);
    m.hardware->inject(20, {kPropertyTransportType}, Op::read, -3);
    m.hardware->inject(20, {kPropertyCanBeDefaultDevice, kScopeOutput}, Op::read, -4);
    // This fault hits the size query, which comes before the read of variable-length data, so the
    // log says "size" and not "read".
    m.hardware->inject(20, {kPropertyStreamConfiguration, kScopeInput}, Op::size, -5);
    m.hardware->inject(kSystemObjectID, {kPropertyDefaultInputDevice}, Op::read, -6);
    m.catalog.refresh({});
    const auto& device = m.catalog.devices().at(0);
    EXPECT_EQ(device.sampleRate, 0);
    EXPECT_EQ(device.bufferFrames, 480U);  // the preferred 10 ms at 48 kHz
    // 0.4 s at 48 kHz is 19200 frames: the maximum falls back to 48 kHz as well, while sampleRate
    // itself stays 0.
    EXPECT_EQ(device.maximumFrames, 19200U);
    EXPECT_EQ(device.device.kind, Kind::unknown);
    EXPECT_FALSE(device.canBeDefaultOutput);
    // A stream configuration that cannot be read counts as no channels, although the device was
    // defined with two inputs.
    EXPECT_EQ(device.inputChannels, 0);
    EXPECT_EQ(device.format(AudioPort::output), std::nullopt);  // no rate, no format
    EXPECT_EQ(m.catalog.defaultDevice(AudioPort::input), std::nullopt);
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              (std::vector<std::string>{
                  "property read failed object=20 error=read 'tran' failed: -3",
                  "property read failed object=20 error=read 'nsrt' failed: -1",
                  "property read failed object=20 error=read 'fsiz' failed: -2",
                  "property read failed object=20 error=read 'dflt' failed: -4",
                  "stream configuration read failed object=20 error=size 'slay' failed: -5",
                  "property read failed object=1 error=read 'dIn ' failed: -6",
              }));

    // Losing the device list empties the catalog rather than keeping the old entries, and that
    // counts as a change. The fault on the default input is still in place, so the check below
    // looks at just the first log line.
    m.hardware->inject(kSystemObjectID, {kPropertyDevices}, Op::size, -7);
    EXPECT_TRUE(m.catalog.refresh({}));
    EXPECT_TRUE(m.catalog.devices().empty());
    EXPECT_EQ(log->take("ENGINE", LogLevel::error).at(0), "device list read failed error=size 'dev#' failed: -7");
}

// Device 2 is the default input and there is no default output. Device 3 has an input channel but
// may not be a default device, which makes it unusable even when it is preferred.
TEST(DeviceCatalog, ChoiceFollowsPreferenceThenDefaultThenOrder) {
    Machine m;
    m.add({.id = 1, .uid = "a", .inputs = 1, .outputs = 2});
    m.add({.id = 2, .uid = "b", .inputs = 1, .outputs = 2});
    m.add({.id = 3, .uid = "not-default", .inputs = 1, .defaultInput = false});
    m.setDefaults(2, 0);
    m.catalog.refresh({});
    struct Case {
        AudioPort port;
        std::optional<std::string> preference;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {AudioPort::input, std::nullopt, "b"},           // the system default
        {AudioPort::input, "a", "a"},                    // the preference wins
        {AudioPort::input, "gone", "b"},                 // an absent preference falls back
        {AudioPort::input, "not-default", "b"},          // an unusable one too
        {AudioPort::output, std::nullopt, "a"},          // no default: the first usable
    };
    for (const auto& c : cases) EXPECT_EQ(m.chosen(c.port, c.preference), c.expected);

    // With no devices there is nothing to fall back to, so even a stated preference gives no
    // choice.
    Machine empty;
    empty.catalog.refresh({});
    EXPECT_EQ(empty.chosen(AudioPort::input, "a"), std::nullopt);
}

// The preference is passed in on every call and never changes here, so the headset is chosen again
// as soon as it is back in the list.
TEST(DeviceCatalog, APreferredDeviceLeavesAndReturns) {
    Machine m;
    m.add({.id = 1, .uid = "built-in", .inputs = 1});
    m.add({.id = 2, .uid = "headset", .inputs = 1});
    m.setDefaults(1, 0);
    m.catalog.refresh({});
    const std::optional<std::string> preference = "headset";
    EXPECT_EQ(m.chosen(AudioPort::input, preference), "headset");
    EXPECT_EQ(m.catalog.deviceState(preference, std::nullopt).preferredInput->id, "headset");

    m.unplug(2);
    EXPECT_TRUE(m.catalog.refresh({}));
    EXPECT_EQ(m.chosen(AudioPort::input, preference), "built-in");
    // The choice falls back to the built-in device, but the reported preferred input does not. It
    // is empty while the preferred device is away, so the two must not be treated as the same
    // thing.
    EXPECT_EQ(m.catalog.deviceState(preference, std::nullopt).preferredInput, std::nullopt);

    m.add({.id = 2, .uid = "headset", .inputs = 1});
    EXPECT_TRUE(m.catalog.refresh({}));
    EXPECT_EQ(m.chosen(AudioPort::input, preference), "headset");
}

// Usable means having channels in that direction and being allowed as a default there. Device 2
// has two input channels but fails the second condition, so one input remains.
TEST(DeviceCatalog, DeviceStateListsUsableDevicesWithDefaultsMarked) {
    Machine m;
    m.add({.id = 1, .uid = "duplex", .inputs = 1, .outputs = 2});
    m.add({.id = 2, .uid = "input-only-not-default", .inputs = 2, .defaultInput = false});
    m.add({.id = 3, .uid = "speaker", .outputs = 2});
    m.setDefaults(1, 3);
    m.catalog.refresh({});
    const auto state = m.catalog.deviceState(std::nullopt, "speaker");
    ASSERT_EQ(state.inputs.size(), 1U);
    EXPECT_EQ(state.inputs[0].id, "duplex");
    EXPECT_TRUE(state.inputs[0].isDefault);
    ASSERT_EQ(state.outputs.size(), 2U);
    // The duplex device is the default input, yet its output entry is unmarked, because the mark
    // is decided for each direction separately.
    EXPECT_FALSE(state.outputs[0].isDefault);
    EXPECT_TRUE(state.outputs[1].isDefault);
    EXPECT_EQ(state.preferredOutput, state.outputs[1]);
    EXPECT_EQ(state.preferredInput, std::nullopt);
}

// Frames scale by the ratio of the rates: 441 * 48000 / 44100 = 480. When either rate is zero no
// ratio exists, and the device's own frame count is returned unscaled.
TEST(HardwareDevice, BufferFramesScaleToAnotherRate) {
    HardwareDevice device;
    device.sampleRate = 44100;
    device.bufferFrames = 441;
    EXPECT_EQ(device.bufferFramesAt(48000.0), 480);
    // 441 / 44100 is 0.01 of a frame, which is raised to 1.
    EXPECT_EQ(device.bufferFramesAt(1.0), 1);  // never below one frame
    EXPECT_EQ(device.bufferFramesAt(0.0), 441);
    device.sampleRate = 0;
    EXPECT_EQ(device.bufferFramesAt(48000.0), 441);
}

TEST(DevicePreferences, StoreAndForgetByUniqueIdentifier) {
    auto defaults = lumora::platform::makeInMemoryUserDefaults();
    DevicePreferences preferences(defaults);
    EXPECT_EQ(preferences.preferred(AudioPort::output), std::nullopt);
    preferences.setPreferred(AudioDevice{"usb-speaker", "USB", Kind::usb, false}, AudioPort::output);
    // The stored value is the unique identifier alone, without name or kind. The key is spelled
    // out because a renamed key would lose choices already saved.
    EXPECT_EQ(defaults->stringValue("fernhollow-audio.preferredOutputUID"), "usb-speaker");
    EXPECT_EQ(preferences.preferred(AudioPort::output), "usb-speaker");
    EXPECT_EQ(preferences.preferred(AudioPort::input), std::nullopt);
    // An empty preference removes the key instead of storing an empty value.
    preferences.setPreferred(std::nullopt, AudioPort::output);
    EXPECT_FALSE(defaults->contains("fernhollow-audio.preferredOutputUID"));
    // A stored value that is not text names no device.
    defaults->set("fernhollow-audio.preferredInputUID", 7);
    EXPECT_EQ(preferences.preferred(AudioPort::input), std::nullopt);
}

}  // namespace devicecatalogtests
