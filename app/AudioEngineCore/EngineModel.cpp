/*
 * Gives the engine's enums, phases and optional values the text its log lines use, and turns
 * exceptions into AudioError values. Composite texts are built from the simpler ones: a failed
 * phase embeds its error's description, and an intent set goes through the enum names and the list
 * formatter.
 */
#include "AudioEngineCore/EngineModel.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "AudioUtils/AudioProperties.h"
#include "AudioUtils/ExceptionTrap.h"

namespace lumora::audioenginecore {

Duration defaultCaptureDelay(BusKind kind) noexcept {
    return kind == BusKind::process || kind == BusKind::loopback ? Duration(std::chrono::milliseconds(170)) : Duration::zero();
}

const char* toString(BusMode mode) noexcept {
    switch (mode) {
        case BusMode::none: return "none";
        case BusMode::dormant: return "dormant";
        case BusMode::active: return "active";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new mode is not handled.
    return "none";
}

const char* toString(Intent intent) noexcept {
    switch (intent) {
        case Intent::record: return "record";
        case Intent::playback: return "playback";
        case Intent::voiceProcessing: return "voiceProcessing";
    }
    return "record";
}

const char* toString(EnginePauseReason reason) noexcept {
    return reason == EnginePauseReason::interruption ? "interruption" : "mediaServicesLost";
}

std::string EnginePhase::description() const {
    switch (kind) {
        case Kind::stopped: return "stopped";
        case Kind::dormant: return "dormant";
        case Kind::active: return "active";
        case Kind::paused:
            // A paused phase that carries no reason reads as an interruption.
            return fmt::format("paused(AudioEngineCore.EnginePauseReason.{})",
                               toString(reason.value_or(EnginePauseReason::interruption)));
        case Kind::failed: return "failed(" + (error ? error->qualifiedDescription() : std::string("-")) + ")";
    }
    return "stopped";
}

// Fills in only what is passed. isAvailable and isActive stay false, even with a device and
// isRunning set, until refreshDerivedFlags() is called.
BusState::BusState(std::optional<AudioDevice> device, std::optional<platform::audio::AudioFormat> format,
                   std::optional<AudioError> error, std::optional<Duration> latency,
                   std::optional<int> hardwareBufferFrames, std::optional<int> tapBlockFrames, bool isRunning)
    : isRunning(isRunning), device(std::move(device)), format(std::move(format)), error(std::move(error)),
      latency(latency), hardwareBufferFrames(hardwareBufferFrames), tapBlockFrames(tapBlockFrames) {}

namespace loggers {
// A function-local static is built on the first call, under the language's thread-safe
// initialization, so loggers do not depend on the order in which other globals are constructed.
const fernhollowlogger::Logger& audio() {
    static const fernhollowlogger::Logger logger("AUDIO");
    return logger;
}
const fernhollowlogger::Logger& engine() {
    static const fernhollowlogger::Logger logger("ENGINE");
    return logger;
}
const fernhollowlogger::Logger& session() {
    static const fernhollowlogger::Logger logger("SESSION");
    return logger;
}
const fernhollowlogger::Logger& voiceProcessing() {
    static const fernhollowlogger::Logger logger("VOICE_PROCESSING");
    return logger;
}
}  // namespace loggers

std::string LogValue::device(const std::optional<AudioDevice>& device) { return device ? device->name : "-"; }

std::string LogValue::format(const std::optional<platform::audio::AudioFormat>& format) {
    if (!format) return "-";
    // The cast drops any fraction of the rate: 44100.0 Hz with 2 channels gives "44100/2ch".
    return fmt::format("{}/{}ch", static_cast<long long>(format->sampleRate()), format->channelCount());
}

std::string LogValue::error(const std::optional<AudioError>& error) { return error ? error->description() : "-"; }

std::string LogValue::milliseconds(double seconds) { return fmt::format("{:.1f}ms", seconds * 1000.0); }

std::string LogValue::milliseconds(Duration duration) {
    // Converts to floating-point seconds first, which keeps fractions of a millisecond: 1,500,000
    // ns becomes 0.0015 s and prints as "1.5ms".
    return milliseconds(std::chrono::duration<double>(duration).count());
}

std::string LogValue::intents(const std::set<Intent>& intents) {
    std::vector<std::string> names;
    for (auto intent : intents) names.emplace_back(toString(intent));
    // The set iterates in enum order, so sorting makes the text alphabetical: record and playback
    // print as "playback,record".
    std::sort(names.begin(), names.end());
    return list(names);
}

std::string LogValue::list(const std::vector<std::string>& items) {
    if (items.empty()) return "-";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

// Rethrows the error to find its type. `error` must hold an exception, since rethrowing a null
// pointer is undefined. An AudioError comes back unchanged, so `operation` labels only the other
// kinds.
AudioError toAudioError(std::exception_ptr error, AudioError::Operation operation) {
    try {
        std::rethrow_exception(error);
    } catch (const AudioError& audio) {
        return audio;
    } catch (const audioutils::AudioPropertyError& property) {
        return AudioError::system(operation, property.status());
    } catch (const audioutils::TrappedError&) {
        return AudioError::system(operation, audioutils::TrappedError::code);
    } catch (const std::system_error& system) {
        // Only the number survives; the error category is dropped, so equal values from different
        // categories look the same.
        return AudioError::system(operation, static_cast<std::int32_t>(system.code().value()));
    } catch (...) {
        // An error without a platform code reports the generic code 1.
        return AudioError::system(operation, 1);
    }
}

void catching(AudioError::Operation operation, const std::function<void()>& body) {
    std::optional<audioutils::TrappedError> trapped;
    // The trap reports a caught exception by returning false. Its details are not passed on: each
    // one surfaces with the same fixed code and differs only by `operation`.
    if (!audioutils::ExceptionTrap::tryExecute(body, &trapped))
        throw AudioError::system(operation, audioutils::TrappedError::code);
}

}  // namespace lumora::audioenginecore
