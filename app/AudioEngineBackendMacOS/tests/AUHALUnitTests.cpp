/*
 * Runs `AUHALUnit` against an in-memory unit whose properties, statuses and call counts the tests
 * set and read. What opening depends on is prepared on the provider first, because the constructor
 * already takes the unit and writes to it. Failures are compared as whole `AudioError` values, and
 * several tests also compare the logged lines word for word. Element 1 is the input side, which
 * the application reads at its output scope; element 0 is the output side, which it feeds at its
 * input scope.
 */
#include "AudioEngineBackendMacOS/AUHALUnit.h"

#include <gtest/gtest.h>

#include "ThrownError.h"

#include "Audio/InMemoryAudioUnit.h"
#include "AudioEngineCore/EngineModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using Op = InMemoryAudioUnit::Operation;
namespace loggers = lumora::audioenginecore::loggers;

namespace {

const AudioFormat kStereo(CommonFormat::float32, 48000, 2, false);
constexpr AudioObjectID kDevice = 73;

// A unit configured as the hardware would leave it after initializing for `kStereo` on `kDevice`.
InMemoryAudioUnit& healthyUnit(InMemoryAudioUnitProvider& provider, AudioPort port) {
    // Has to run before the `AUHALUnit` is constructed, which then opens this same unit.
    auto& unit = provider.prepare();
    unit.define<std::uint32_t>(kUnitPropertyMaximumFramesPerSlice, kUnitScopeGlobal, 0, 4096);
    unit.define(kUnitPropertyStreamFormat, port == AudioPort::input ? kUnitScopeOutput : kUnitScopeInput,
                port == AudioPort::input ? 1 : 0, kStereo.streamDescription());
    unit.define<AudioObjectID>(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, kDevice);
    return unit;
}


}  // namespace

TEST(AUHALUnit, OpeningEnablesExactlyOneDirection) {
    for (auto port : {AudioPort::input, AudioPort::output}) {
        InMemoryAudioUnitProvider provider;
        AUHALUnit unit(provider, port, loggers::engine());
        auto* made = provider.made().at(0);
        // The switches for both directions are read on each port: the wanted one has to be 1 and
        // the other 0.
        EXPECT_EQ(made->stored<std::uint32_t>(kUnitPropertyEnableIO, kUnitScopeInput, 1),
                  port == AudioPort::input ? 1U : 0U);
        EXPECT_EQ(made->stored<std::uint32_t>(kUnitPropertyEnableIO, kUnitScopeOutput, 0),
                  port == AudioPort::output ? 1U : 0U);
        EXPECT_FALSE(unit.isInitialized);
        EXPECT_FALSE(unit.isStarted);
        EXPECT_EQ(unit.context(), nullptr);
    }
}

TEST(AUHALUnit, OpeningFailuresCarryTheirStatus) {
    {
        InMemoryAudioUnitProvider provider;
        provider.hasComponent = false;
        // The test sets no status here, so -10877 must come from the code under test; the two
        // cases below must hand back the status they were given.
        EXPECT_EQ(thrownError([&] { AUHALUnit(provider, AudioPort::input, loggers::engine()); }),
                  AudioError::system(AudioError::Operation::unit, -10877));
    }
    {
        InMemoryAudioUnitProvider provider;
        provider.makeStatus = -108;
        EXPECT_EQ(thrownError([&] { AUHALUnit(provider, AudioPort::output, loggers::engine()); }),
                  AudioError::system(AudioError::Operation::unit, -108));
    }
    {
        // A refused direction releases the unit it made.
        InMemoryAudioUnitProvider provider;
        auto& unit = provider.prepare();
        unit.inject(kUnitPropertyEnableIO, Op::set, -66);
        // The record is shared and outlives the unit, so the count can still be read after the
        // failed constructor has destroyed it.
        auto calls = unit.callRecord();
        EXPECT_EQ(thrownError([&] { AUHALUnit(provider, AudioPort::input, loggers::engine()); }),
                  AudioError::system(AudioError::Operation::unit, -66));
        EXPECT_EQ(calls->destroyed, 1);
    }
}

TEST(AUHALUnit, ClientFormatGoesToTheApplicationSideOrIsRejectedWithALogLine) {
    ScopedCapturingLog log;
    InMemoryAudioUnitProvider provider;
    AUHALUnit input(provider, AudioPort::input, loggers::engine());
    input.setClientFormat(kStereo);
    EXPECT_EQ(provider.made().at(0)->stored<StreamDescription>(kUnitPropertyStreamFormat, kUnitScopeOutput, 1),
              kStereo.streamDescription());
    AUHALUnit output(provider, AudioPort::output, loggers::engine());
    output.setClientFormat(kStereo);
    // Index 1 is the second unit this provider made, the one behind `output`.
    EXPECT_EQ(provider.made().at(1)->stored<StreamDescription>(kUnitPropertyStreamFormat, kUnitScopeInput, 0),
              kStereo.streamDescription());

    provider.made().at(1)->inject(kUnitPropertyStreamFormat, Op::set, kFormatNotSupportedErr);
    EXPECT_EQ(thrownError([&] { output.setClientFormat(kStereo); }), AudioError::formatRejected(kStereo));
    // The thrown error names the format and not the status, so the number shows only in this line:
    // 1718449215 is the injected kFormatNotSupportedErr in decimal, and 8 is the stream format
    // property.
    EXPECT_EQ(log->take("ENGINE", LogLevel::error),
              std::vector<std::string>{"client format rejected port=output format=" +
                                       lumora::audioenginecore::LogValue::format(kStereo) +
                                       " error=write 8 failed: 1718449215"});
}

TEST(AUHALUnit, CallbackIsInstalledPerPortAndKeepsItsContext) {
    InMemoryAudioUnitProvider provider;
    auto& made = healthyUnit(provider, AudioPort::input);
    AUHALUnit unit(provider, AudioPort::input, loggers::engine());
    auto context = std::make_shared<int>(0);
    unit.setCallback(
        [](void* context, std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames, BufferList*) {
            *static_cast<int*>(context) += static_cast<int>(frames);
            return kNoErr;
        },
        context);
    EXPECT_EQ(made.runCallback(256, nullptr), kNoErr);
    EXPECT_EQ(*context, 256);
    // One reference is the test's and one the unit's: the callback gets a raw pointer, so the unit
    // has to keep the object alive.
    EXPECT_EQ(context.use_count(), 2);

    // Injected only now, so that a working callback and context are already in place when the
    // second install fails.
    made.inject(kUnitPropertySetInputCallback, Op::set, -50);
    auto other = std::make_shared<int>(0);
    EXPECT_EQ(thrownError([&] { unit.setCallback(nullptr, other); }), AudioError::system(AudioError::Operation::unit, -50));
    EXPECT_EQ(unit.context(), context);  // a failed install keeps the earlier context
}

// Each row breaks one property of a healthy unit, so the expected error can have no other cause.
// Mismatched values throw without logging, while failed reads also log a line. That line is all
// that separates an unreadable frame maximum from a zero one, as both end in -10851. An unreadable
// device is reported as "0", an unexpected one by the id found.
TEST(AUHALUnit, CheckTable) {
    struct Case {
        const char* name;
        void (*breakUnit)(InMemoryAudioUnit&);
        AudioError expected;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"zero maximum frames",
         [](InMemoryAudioUnit& u) { u.define<std::uint32_t>(kUnitPropertyMaximumFramesPerSlice, kUnitScopeGlobal, 0, 0); },
         AudioError::system(AudioError::Operation::unit, -10851),
         {}},
        {"maximum frames unreadable",
         [](InMemoryAudioUnit& u) { u.inject(kUnitPropertyMaximumFramesPerSlice, Op::get, -50); },
         AudioError::system(AudioError::Operation::unit, -10851),
         {"maximum frames read failed port=input error=read 14 failed: -50"}},
        {"stream format unreadable", [](InMemoryAudioUnit& u) { u.inject(kUnitPropertyStreamFormat, Op::get, -50); },
         AudioError::formatRejected(kStereo),
         {"stream format read failed port=input scope=2 element=1 error=read 8 failed: -50"}},
        {"other rate",
         [](InMemoryAudioUnit& u) {
             u.define(kUnitPropertyStreamFormat, kUnitScopeOutput, 1,
                      AudioFormat(CommonFormat::float32, 44100, 2, false).streamDescription());
         },
         AudioError::formatRejected(kStereo),
         {}},
        {"other channel count",
         [](InMemoryAudioUnit& u) {
             u.define(kUnitPropertyStreamFormat, kUnitScopeOutput, 1,
                      AudioFormat(CommonFormat::float32, 48000, 1, false).streamDescription());
         },
         AudioError::formatRejected(kStereo),
         {}},
        {"other device",
         [](InMemoryAudioUnit& u) { u.define<AudioObjectID>(kUnitPropertyCurrentDevice, kUnitScopeGlobal, 0, 91); },
         AudioError::deviceUnavailable("91"),
         {}},
        {"device unreadable", [](InMemoryAudioUnit& u) { u.inject(kUnitPropertyCurrentDevice, Op::get, -50); },
         AudioError::deviceUnavailable("0"),
         {"current device read failed port=input error=read 2000 failed: -50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each row keeps one row's lines out of the next comparison.
        ScopedCapturingLog log;
        InMemoryAudioUnitProvider provider;
        c.breakUnit(healthyUnit(provider, AudioPort::input));
        AUHALUnit unit(provider, AudioPort::input, loggers::engine());
        EXPECT_EQ(thrownError([&] { unit.check(kStereo, kDevice); }), c.expected);
        EXPECT_EQ(log->take("ENGINE", LogLevel::error), c.lines);
    }

    // The counterpart to the table: the same unit left unbroken passes, so the set-up itself is
    // not what made the rows fail.
    InMemoryAudioUnitProvider provider;
    healthyUnit(provider, AudioPort::input);
    AUHALUnit unit(provider, AudioPort::input, loggers::engine());
    EXPECT_NO_THROW(unit.check(kStereo, kDevice));
}

TEST(AUHALUnit, DisposalUndoesOnlyWhatWasDoneAndReleasesTheContext) {
    struct Case {
        // The owner sets these flags as it initializes and starts the unit, and disposal goes by
        // them alone. The test can therefore set them by hand without making the real calls.
        bool initialized, started;
        int uninitializeCalls, stopCalls;
    };
    for (auto c : {Case{false, false, 0, 0}, Case{true, false, 1, 0}, Case{true, true, 1, 1}}) {
        InMemoryAudioUnitProvider provider;
        auto& prepared = provider.prepare();
        // Stop fails in the started case, and disposal still has to go on to uninitialize and
        // destroy the unit.
        prepared.inject(Op::stop, -1);  // statuses are ignored
        const auto calls = prepared.callRecord();
        auto context = std::make_shared<int>(0);
        {
            AUHALUnit unit(provider, AudioPort::output, loggers::engine());
            // No callback is needed, since only the lifetime of the context is tested.
            unit.setCallback(nullptr, context);
            unit.isInitialized = c.initialized;
            unit.isStarted = c.started;
            unit.dispose();
            EXPECT_EQ(unit.unit(), nullptr);
            EXPECT_FALSE(unit.isStarted);
            unit.dispose();  // a second disposal, and the destructor's, do nothing
        }
        // Read after two explicit disposals and the destructor, so a count of 1 shows that the
        // later ones repeated nothing.
        EXPECT_EQ(calls->stop, c.stopCalls);
        EXPECT_EQ(calls->uninitialize, c.uninitializeCalls);
        EXPECT_EQ(calls->destroyed, 1);
        // Only the test's own reference is left; a context still held by the unit would give 2.
        EXPECT_EQ(context.use_count(), 1);
    }
}
