/*
 * Fixes the rules of the engine's value types: how bus flags are derived, when phases are equal,
 * how buses are coded and delayed, and how values and errors are put into text or converted. The
 * text forms are compared character by character, so a change of wording fails here. Each test
 * builds its own values and shares no state with the others.
 */
#include "AudioEngineCore/EngineModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Audio/AudioException.h"
#include "AudioUtils/AudioProperties.h"
#include "Foundation/JSONCoding.h"

using namespace lumora::audioenginecore;
using lumora::platform::audio::AudioFormat;
using lumora::platform::audio::CommonFormat;
using Op = AudioError::Operation;

TEST(BusState, DerivedFlagsFollowDeviceEnableAndRunning) {
    BusState state;
    EXPECT_TRUE(state.isEnabled);
    EXPECT_FALSE(state.isAvailable || state.isActive || state.isMuted || state.isRunning);
    // The rows show that the flags are independent: `available` follows the device alone, while
    // `active` is enabled and running together. The last row is active without any device.
    const struct {
        bool device, enabled, running, available, active;
    } cases[] = {
        {true, true, true, true, true},
        {true, true, false, true, false},
        {true, false, true, true, false},
        {false, true, true, false, true},
    };
    for (const auto& c : cases) {
        BusState s(c.device ? std::optional(AudioDevice{"d", "D", AudioDevice::Kind::builtIn, true}) : std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, c.running);
        // The constructor does not take `isEnabled`, so it is set afterwards and the flags have to
        // be refreshed; without that they would still reflect the earlier value.
        s.isEnabled = c.enabled;
        s.refreshDerivedFlags();
        EXPECT_EQ(s.isAvailable, c.available);
        EXPECT_EQ(s.isActive, c.active);
    }
}

TEST(EnginePhase, EqualityAndTextForms) {
    // The status code takes part in the comparison, so -50 and -51 are different failures.
    EXPECT_NE(EnginePhase::failed(AudioError::system(Op::unit, -50)), EnginePhase::failed(AudioError::system(Op::unit, -51)));
    EXPECT_NE(EnginePhase::paused(EnginePauseReason::interruption), EnginePhase::paused(EnginePauseReason::mediaServicesLost));
    EXPECT_EQ(EnginePhase::stopped(), EnginePhase{});
    EXPECT_EQ(EnginePhase::active().description(), "active");
    // The reason is printed with its module and type in front, unlike the bare "active" above.
    EXPECT_EQ(EnginePhase::paused(EnginePauseReason::interruption).description(),
              "paused(AudioEngineCore.EnginePauseReason.interruption)");
    EXPECT_EQ(EnginePhase::failed(AudioError::system(Op::unit, -50)).description(),
              "failed(AudioUtils.AudioError.system(AudioUtils.AudioError.Operation.unit, -50))");
}

TEST(BusKind, CodingAndCaptureDelay) {
    EXPECT_EQ(nlohmann::json("loopback").get<BusKind>(), BusKind::loopback);
    // Names are matched by exact case, and a number is refused even though enumerators have
    // numeric values.
    EXPECT_THROW(nlohmann::json("Loopback").get<BusKind>(), lumora::platform::DecodingError);
    EXPECT_THROW(nlohmann::json(2).get<BusKind>(), lumora::platform::DecodingError);
    EXPECT_EQ(nlohmann::json(BusKind::process).dump(), "\"process\"");
    EXPECT_EQ(defaultCaptureDelay(BusKind::input), Duration::zero());
    EXPECT_EQ(defaultCaptureDelay(BusKind::output), Duration::zero());
    // Process and loopback buses start from a delay of 170 ms, where input and output start from
    // none.
    EXPECT_EQ(defaultCaptureDelay(BusKind::process), std::chrono::milliseconds(170));
    EXPECT_EQ(defaultCaptureDelay(BusKind::loopback), std::chrono::milliseconds(170));
}

TEST(LogValue, TextForms) {
    EXPECT_EQ(LogValue::milliseconds(0.0), "0.0ms");
    // The argument is in seconds and the text in milliseconds with one decimal: 0.0213 * 1000
    // gives 21.3.
    EXPECT_EQ(LogValue::milliseconds(0.0213), "21.3ms");
    EXPECT_EQ(LogValue::intents({}), "-");
    // Intents print in a fixed order, whatever order they are listed in.
    EXPECT_EQ(LogValue::intents({Intent::record, Intent::playback}), "playback,record");
    EXPECT_EQ(LogValue::format(AudioFormat(CommonFormat::float32, 44100, 1, false)), "44100/1ch");
    // A dash stands for absent or empty values, so a log field is never blank.
    EXPECT_EQ(LogValue::format(std::nullopt), "-");
    EXPECT_EQ(LogValue::device(std::nullopt), "-");
    EXPECT_EQ(LogValue::error(AudioError::permissionDenied()), "permissionDenied");
    EXPECT_EQ(LogValue::list({"a", "b"}), "a,b");
    EXPECT_EQ(LogValue::list({}), "-");
}

TEST(AudioErrorConversion, KeepsAudioErrorsAndCodesOthers) {
    // The parameter is generic so that each error keeps its concrete type when it is packed into
    // the exception pointer.
    auto convert = [](auto error) { return toAudioError(std::make_exception_ptr(error), Op::graph); };
    // An AudioError passes through unchanged, and the operation supplied by the caller is ignored.
    EXPECT_EQ(convert(AudioError::permissionDenied()), AudioError::permissionDenied());
    // The status code -10 survives, but the property error's own `read` operation is replaced by
    // the caller's `graph`.
    EXPECT_EQ(convert(lumora::audioutils::AudioPropertyError(1, -10, lumora::audioutils::AudioPropertyError::Operation::read)),
              AudioError::system(Op::graph, -10));
    // An exception without a status code is given code 1.
    EXPECT_EQ(convert(std::runtime_error("x")), AudioError::system(Op::graph, 1));
    try {
        // `catching` applies the same conversion to whatever the body throws, so this exception
        // also ends as code 1, under `render`.
        catching(Op::render, [] { throw lumora::platform::audio::AudioException("E", "bad"); });
        FAIL();
    } catch (const AudioError& error) {
        EXPECT_EQ(error, AudioError::system(Op::render, 1));
    }
    EXPECT_NO_THROW(catching(Op::render, [] {}));
}
