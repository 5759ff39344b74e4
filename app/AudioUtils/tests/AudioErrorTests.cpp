/*
 * Pins down the text and equality of AudioError and the way ExceptionTrap converts exceptions. The
 * error values are built through factory functions and compared directly, while the trap is driven
 * with small throwing lambdas, so no audio hardware is involved.
 */
#include "AudioUtils/AudioError.h"
#include "AudioUtils/ExceptionTrap.h"

#include <gtest/gtest.h>

#include "Audio/AudioException.h"

using namespace lumora::audioutils;
using lumora::platform::audio::AudioFormat;
using lumora::platform::audio::CommonFormat;

TEST(AudioError, TextFormsNameTheCaseAndItsValues) {
    // Each row pairs an error with its exact text. The device name holds a quote, a backslash and
    // a newline, so the row fails if any of the three is not escaped.
    const struct {
        AudioError error;
        const char* text;
    } cases[] = {
        {AudioError::system(AudioError::Operation::unit, -50), "system(AudioUtils.AudioError.Operation.unit, -50)"},
        {AudioError::deviceUnavailable("mic \"A\"\\\n"), "deviceUnavailable(\"mic \\\"A\\\"\\\\\\n\")"},
        {AudioError::formatRejected(AudioFormat(CommonFormat::int16, 16000, 1, true)),
         "formatRejected(16000 Hz, 1 ch, Int16, interleaved)"},
        {AudioError::permissionDenied(), "permissionDenied"},
        {AudioError::voiceProcessingUnavailable(), "voiceProcessingUnavailable"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
    // The qualified form puts the type's name before the same text.
    EXPECT_EQ(AudioError::system(AudioError::Operation::unit, -50).qualifiedDescription(),
              "AudioUtils.AudioError.system(AudioUtils.AudioError.Operation.unit, -50)");
}

TEST(AudioError, EqualityComparesTheCaseAndItsValues) {
    using Op = AudioError::Operation;
    // The rows that follow change one part at a time, first the operation and then the code, so a
    // comparison that ignored either would be caught.
    EXPECT_EQ(AudioError::system(Op::thread, 35), AudioError::system(Op::thread, 35));
    EXPECT_NE(AudioError::system(Op::thread, 35), AudioError::system(Op::unit, 35));
    EXPECT_NE(AudioError::system(Op::thread, 35), AudioError::system(Op::thread, 36));
    EXPECT_EQ(AudioError::deviceUnavailable("a"), AudioError::deviceUnavailable("a"));
    EXPECT_NE(AudioError::deviceUnavailable("a"), AudioError::deviceUnavailable("b"));
    // The formats differ in channel count alone.
    EXPECT_NE(AudioError::formatRejected(AudioFormat(CommonFormat::int16, 16000, 1, true)),
              AudioError::formatRejected(AudioFormat(CommonFormat::int16, 16000, 2, true)));
    EXPECT_NE(AudioError::permissionDenied(), AudioError::voiceProcessingUnavailable());
}

TEST(ExceptionTrap, TurnsPlatformExceptionsIntoErrorsAndLetsOthersPass) {
    using lumora::platform::audio::AudioException;
    // Starts out filled, so the check after the successful call proves that tryExecute clears an
    // old error.
    std::optional<TrappedError> error = TrappedError({});
    EXPECT_TRUE(ExceptionTrap::tryExecute([] {}, &error));
    EXPECT_FALSE(error);

    // Neither name nor reason is given, which exercises both fallback texts.
    EXPECT_FALSE(ExceptionTrap::tryExecute([] { throw AudioException("", std::nullopt); }, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), TrappedError::noReasonText);
    EXPECT_EQ(error->userInfo().at("ExceptionName"), "NSException");

    // A null error pointer must be accepted, with the exception still trapped.
    EXPECT_FALSE(ExceptionTrap::tryExecute([] { throw AudioException("GraphError", "formats differ"); }, nullptr));
    try {
        ExceptionTrap::run([] { throw AudioException("GraphError", "formats differ"); });
        // Reached if run() swallows the exception; without it the test would pass with the catch
        // block never entered.
        FAIL() << "no error thrown";
    } catch (const TrappedError& trapped) {
        EXPECT_EQ(trapped.localizedDescription(), "formats differ");
        EXPECT_EQ(trapped.userInfo().at("ExceptionName"), "GraphError");
        EXPECT_STREQ(TrappedError::domain, "AudioExceptionInterop.NSException");
    }
    // A block with a result takes the other branch of run(), which carries the value out through
    // an optional.
    EXPECT_EQ(ExceptionTrap::run([] { return 7; }), 7);
    // An exception that is not an AudioException must reach the caller with its type unchanged.
    EXPECT_THROW(ExceptionTrap::tryExecute([] { throw std::logic_error("x"); }, &error), std::logic_error);
}
