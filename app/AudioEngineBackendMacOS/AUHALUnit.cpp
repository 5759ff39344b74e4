/*
 * Opens one audio I/O unit for a single direction and takes it through format, device and callback
 * setup to disposal. Construction switches one side of the unit on and the other off, separate
 * calls then apply the settings, and `check` reads them back from the unit instead of trusting the
 * writes. Property failures leave here as `AudioError`. The `isInitialized` and `isStarted` flags
 * are cleared here but not set, so whoever initializes and starts the unit has to set them for
 * `dispose` to undo those steps.
 */
#include "AudioEngineBackendMacOS/AUHALUnit.h"

#include <fmt/format.h>

#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioProperties.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioutils::AudioPropertyError;
using audioutils::AudioUnitAccess;

const char* toString(AudioPort port) noexcept { return port == AudioPort::input ? "input" : "output"; }

AUHALUnit::AUHALUnit(pa::AudioIOUnitProvider& provider, AudioPort port, const fernhollowlogger::Logger& logger)
    : port_(port), logger_(logger) {
    if (!provider.hasIOUnitComponent()) throw AudioError::system(AudioError::Operation::unit, kNoIOComponentStatus);
    std::unique_ptr<pa::AudioIOUnit> unit;
    const auto status = provider.makeUnit(unit);
    if (status != pa::kNoErr || !unit) throw AudioError::system(AudioError::Operation::unit, status);
    // The two flags are complementary: an input port gives input 1 and output 0, which opens
    // element 1 and closes element 0, and an output port gives the reverse.
    const std::uint32_t input = port == AudioPort::input ? 1 : 0;
    const std::uint32_t output = port == AudioPort::output ? 1 : 0;
    // On failure the local unit is released without having been initialized.
    if (auto failed = unit->setProperty(pa::kUnitPropertyEnableIO, pa::kUnitScopeInput, 1, &input, sizeof input))
        throw AudioError::system(AudioError::Operation::unit, failed);
    if (auto failed = unit->setProperty(pa::kUnitPropertyEnableIO, pa::kUnitScopeOutput, 0, &output, sizeof output))
        throw AudioError::system(AudioError::Operation::unit, failed);
    unit_ = std::move(unit);
}

// The client side is where the program meets the unit: captured audio leaves element 1 through its
// output scope, and playback audio enters element 0 through its input scope.
std::uint32_t AUHALUnit::clientScope() const noexcept {
    return port_ == AudioPort::input ? pa::kUnitScopeOutput : pa::kUnitScopeInput;
}
std::uint32_t AUHALUnit::clientElement() const noexcept { return port_ == AudioPort::input ? 1 : 0; }

void AUHALUnit::setClientFormat(const pa::AudioFormat& format) {
    try {
        AudioUnitAccess(*unit_).setStreamFormat(format.streamDescription(), clientScope(), clientElement());
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("client format rejected port={} format={} error={}", toString(port_),
                               audioenginecore::LogValue::format(format), error.description());
        });
        // The caller gets the refused format; the property's own status is kept only in the log
        // line above.
        throw AudioError::formatRejected(format);
    }
}

void AUHALUnit::bindDevice(pa::AudioObjectID device, std::uint32_t maximumFrames) {
    const AudioUnitAccess access(*unit_);
    try {
        access.setCurrentDevice(device);
    } catch (const AudioPropertyError& error) {
        throw AudioError::system(AudioError::Operation::device, error.status());
    }
    try {
        access.setValue(pa::kUnitPropertyMaximumFramesPerSlice, maximumFrames, pa::kUnitScopeGlobal, 0);
    } catch (const AudioPropertyError& error) {
        throw AudioError::system(AudioError::Operation::unit, error.status());
    }
}

void AUHALUnit::setCallback(pa::RenderProcedure procedure, std::shared_ptr<void> context) {
    const pa::RenderCallback callback{procedure, context.get()};
    const bool input = port_ == AudioPort::input;
    const auto status =
        unit_->setProperty(input ? pa::kUnitPropertySetInputCallback : pa::kUnitPropertySetRenderCallback,
                           input ? pa::kUnitScopeGlobal : pa::kUnitScopeInput, 0, &callback, sizeof callback);
    if (status != pa::kNoErr) throw AudioError::system(AudioError::Operation::unit, status);
    // The unit holds just the raw pointer, so ownership is taken once it has accepted the
    // callback. A refused callback leaves the earlier context alive, and a replaced context is let
    // go after the unit has the new pointer.
    context_ = std::move(context);
}

void AUHALUnit::check(const pa::AudioFormat& format, pa::AudioObjectID device) {
    const AudioUnitAccess access(*unit_);
    std::uint32_t maximumFrames = 0;
    try {
        maximumFrames = access.value<std::uint32_t>(pa::kUnitPropertyMaximumFramesPerSlice, pa::kUnitScopeGlobal, 0);
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("maximum frames read failed port={} error={}", toString(port_), error.description());
        });
        throw AudioError::system(AudioError::Operation::unit, kInvalidMaximumFramesStatus);
    }
    // A maximum of zero frames ends in the same status as an unreadable one.
    if (maximumFrames == 0) throw AudioError::system(AudioError::Operation::unit, kInvalidMaximumFramesStatus);

    pa::StreamDescription client;
    try {
        client = access.streamFormat(clientScope(), clientElement());
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("stream format read failed port={} scope={} element={} error={}", toString(port_),
                               clientScope(), clientElement(), error.description());
        });
        throw AudioError::formatRejected(format);
    }
    // Only rate and channel count are compared, not sample type or interleaving: 48000 Hz stereo
    // asked and 44100 Hz stereo read back is a rejection.
    if (client.sampleRate != format.sampleRate() || client.channelsPerFrame != format.channelCount())
        throw AudioError::formatRejected(format);

    pa::AudioObjectID current = 0;
    try {
        current = access.currentDevice();
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("current device read failed port={} error={}", toString(port_), error.description());
        });
    }
    // After a failed read `current` is still 0, so any nonzero `device` mismatches and the error
    // names "0".
    if (current != device) throw AudioError::deviceUnavailable(std::to_string(current));
}

void AUHALUnit::dispose() noexcept {
    if (!unit_) return;
    // The order matters: the unit is stopped, uninitialized and destroyed before the context goes,
    // because its callback may use the context until then.
    if (isStarted) unit_->stop();
    if (isInitialized) unit_->uninitialize();
    isStarted = false;
    isInitialized = false;
    unit_.reset();
    context_.reset();
}

}  // namespace lumora::audioenginebackend
