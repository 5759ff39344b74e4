/*
 * Checks how a session's preferred rate and buffer duration are applied to a device, and how its
 * latency is computed, using one in-memory device object. Each test sets property values or
 * injects faults, calls the function, then compares the stored values, the returned latency or the
 * captured error log. The order inside configureDevice matters throughout: the rate is handled
 * first, then read again to turn the duration into frames.
 */
#include <gtest/gtest.h>

#include "Audio/InMemoryAudioHardware.h"
#include "AudioEngineBackendMacOS/AudioBackend+Devices.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace devicesettingstests {

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using lumora::audioutils::AudioObject;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using Op = InMemoryAudioHardware::Operation;

namespace {

constexpr AudioObjectID kDevice = 42;
const PropertyAddress kRate{kPropertyNominalSampleRate};
const PropertyAddress kFrames{kPropertyBufferFrameSize};

// A device at 44.1 kHz with 512-frame buffers; each write is counted through its listener.
struct Device {
    // Declared before properties because members are initialised in this order and properties
    // takes a copy of this pointer. Both then work on the same hardware, so faults injected here
    // are met by the code under test.
    std::shared_ptr<InMemoryAudioHardware> hardware = std::make_shared<InMemoryAudioHardware>();
    AudioProperties properties{hardware, AudioObject{kDevice}};
    Device(double rate = 44100, std::uint32_t frames = 512) {
        hardware->define(kDevice, kRate, rate);
        hardware->define(kDevice, kFrames, frames);
    }
    // An empty optional means the session has no preference for that value.
    SessionConfiguration session(std::optional<double> rate, std::optional<double> duration) const {
        SessionConfiguration session;
        session.preferredSampleRate = rate;
        session.preferredBufferDuration = duration;
        return session;
    }
};

}  // namespace

// The first row shows the order: 0.01 s gives 480 frames at the new 48000, whereas the old 44100
// would have given 441. In the last row 1e12 s would need 4.8e16 frames, far beyond 32 bits, so
// the 512 frames stay.
TEST(ConfigureDevice, WritesOnlyWhatDiffers) {
    struct Case {
        const char* name;
        double deviceRate;
        std::uint32_t deviceFrames;
        std::optional<double> rate, duration;
        double expectedRate;
        std::uint32_t expectedFrames;
    };
    const Case cases[] = {
        {"new rate, then frames at the new rate", 44100, 512, 48000, 0.01, 48000, 480},
        {"frames already right", 48000, 480, std::nullopt, 0.01, 48000, 480},
        {"nothing preferred", 44100, 512, std::nullopt, std::nullopt, 44100, 512},
        {"zero rate is no preference", 44100, 512, 0.0, std::nullopt, 44100, 512},
        {"zero duration writes nothing", 48000, 512, std::nullopt, 0.0, 48000, 512},
        {"a negative duration writes nothing", 48000, 512, std::nullopt, -1.0, 48000, 512},
        {"an overflowing duration writes nothing", 48000, 512, std::nullopt, 1e12, 48000, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCapturingLog log;
        Device device(c.deviceRate, c.deviceFrames);
        configureDevice(device.properties, device.session(c.rate, c.duration));
        // Final values cannot tell a skipped write from one that stores the same number; the next
        // test settles that with a failing write.
        EXPECT_EQ(device.hardware->stored<double>(kDevice, kRate), c.expectedRate);
        EXPECT_EQ(device.hardware->stored<std::uint32_t>(kDevice, kFrames), c.expectedFrames);
        // An empty log shows that unusable preferences are passed over quietly, not tried and
        // refused.
        EXPECT_TRUE(log->take("ENGINE", LogLevel::error).empty());
    }
}

TEST(ConfigureDevice, AnEqualRateIsNotWrittenAndAFailedReadIsWrittenAnyway) {
    Device device(48000);
    // A write would fail loudly, so an equal rate must not attempt one.
    device.hardware->inject(kDevice, kRate, Op::write, -50);
    {
        ScopedCapturingLog log;
        configureDevice(device.properties, device.session(48000, std::nullopt));
        EXPECT_TRUE(log->take("ENGINE", LogLevel::error).empty());
    }
    // Status 0 lifts the write fault, so the second half can store a rate.
    device.hardware->inject(kDevice, kRate, Op::write, 0);
    // Written as 44100.0 so that the property keeps the type double, which stored<double> expects.
    device.hardware->define(kDevice, kRate, 44100.0);
    // The fault stays for the whole call and is met twice: once when comparing the rate before
    // writing, once when reading it back to size the buffer. That is why the log holds the same
    // line two times.
    device.hardware->inject(kDevice, kRate, Op::read, -50);
    ScopedCapturingLog log;
    configureDevice(device.properties, device.session(48000, 0.01));
    // stored() looks at the value directly and is not stopped by the injected read fault.
    EXPECT_EQ(device.hardware->stored<double>(kDevice, kRate), 48000.0);
    EXPECT_EQ(device.hardware->stored<std::uint32_t>(kDevice, kFrames), 512U);  // no rate to size it by
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              (std::vector<std::string>{"property read failed object=42 error=read 'nsrt' failed: -50",
                                        "property read failed object=42 error=read 'nsrt' failed: -50"}));
}

// Each failure leads on to the next step. The rate write fails, so the device stays at 44100 and
// 0.01 s becomes 441 frames, not 480. The current frame count cannot be read, so the write is
// tried anyway, and its failure is logged too.
TEST(ConfigureDevice, FailedWritesAreLoggedAndSurvived) {
    ScopedCapturingLog log;
    Device device;
    device.hardware->inject(kDevice, kRate, Op::write, -60);
    device.hardware->inject(kDevice, kFrames, Op::write, -61);
    device.hardware->inject(kDevice, kFrames, Op::read, -62);
    EXPECT_NO_THROW(configureDevice(device.properties, device.session(48000, 0.01)));
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              (std::vector<std::string>{
                  "sample rate write failed object=42 rate=48000 error=write 'nsrt' failed: -60",
                  "property read failed object=42 error=read 'fsiz' failed: -62",
                  "buffer frames write failed object=42 frames=441 error=write 'fsiz' failed: -61"}));
}

TEST(SetBufferFrames, ZeroFramesTouchNothing) {
    Device device;
    // A read would now log an error, so the empty log below proves that zero frames return before
    // the device is even read.
    device.hardware->inject(kDevice, kFrames, Op::read, -50);
    ScopedCapturingLog log;
    setBufferFrames(0, device.properties);
    EXPECT_TRUE(log->take("ENGINE", LogLevel::error).empty());
    EXPECT_EQ(device.hardware->stored<std::uint32_t>(kDevice, kFrames), 512U);
}

TEST(DeviceLatency, AddsLatencyAndSafetyOffsetLeavingOutWhatIsUnreadable) {
    Device device;
    // The type is given explicitly because a plain 96 would be stored as an int.
    device.hardware->define<std::uint32_t>(kDevice, {kPropertyLatency, kScopeInput}, 96);
    device.hardware->define<std::uint32_t>(kDevice, {kPropertySafetyOffset, kScopeInput}, 48);
    EXPECT_DOUBLE_EQ(deviceLatency(device.properties, kScopeInput, 48000), 0.003);
    EXPECT_EQ(deviceLatency(device.properties, kScopeInput, 0), 0);  // no rate, no latency
    ScopedCapturingLog log;
    device.hardware->inject(kDevice, {kPropertySafetyOffset, kScopeInput}, Op::read, -9);
    EXPECT_DOUBLE_EQ(deviceLatency(device.properties, kScopeInput, 48000), 0.002);
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              std::vector<std::string>{"property read failed object=42 error=read 'saft' failed: -9"});
}

}  // namespace devicesettingstests
