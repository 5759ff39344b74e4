/*
 * Brings a device's sample rate and buffer size to the session's preferences and works out its
 * latency. Property failures are logged and swallowed, so a caller learns the values in force by
 * reading the device again. The rate is written before the buffer size, because a duration becomes
 * a frame count at the rate the device then reports.
 */
#include "AudioEngineBackendMacOS/AudioBackend+Devices.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "AudioEngineCore/EngineModel.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioenginecore::loggers::engine;

void logPropertyReadFailure(pa::AudioObjectID object, const AudioPropertyError& error) {
    engine().error([&] { return fmt::format("property read failed object={} error={}", object, error.description()); });
}

void logStreamConfigurationReadFailure(pa::AudioObjectID object, const AudioPropertyError& error) {
    engine().error([&] {
        return fmt::format("stream configuration read failed object={} error={}", object, error.description());
    });
}

namespace {

std::optional<double> nominalSampleRate(const AudioProperties& device) {
    try {
        return device.value<double>(pa::kPropertyNominalSampleRate);
    } catch (const AudioPropertyError& error) {
        logPropertyReadFailure(device.audioObject().id, error);
        return std::nullopt;
    }
}

}  // namespace

void configureDevice(const AudioProperties& device, const SessionConfiguration& session) {
    const auto id = device.audioObject().id;
    if (session.preferredSampleRate && *session.preferredSampleRate > 0) {
        const double rate = *session.preferredSampleRate;
        // An unreadable rate is an empty optional, which differs from any number, so the write is
        // still tried; a rate already in force is not written again.
        if (nominalSampleRate(device) != rate) {
            try {
                device.setValue(pa::kPropertyNominalSampleRate, rate);
            } catch (const AudioPropertyError& error) {
                engine().error([&] {
                    return fmt::format("sample rate write failed object={} rate={} error={}", id, rate,
                                       error.description());
                });
            }
        }
    }
    if (session.preferredBufferDuration) {
        // The rate is read afresh because the write above may have been refused: 0.01 s is 480
        // frames at 48000 Hz but 441 at 44100 Hz.
        const auto rate = nominalSampleRate(device);
        if (!rate || !(*rate > 0)) return;
        const double frames = std::round(*rate * *session.preferredBufferDuration);
        // A negative or overflowing duration cannot be a buffer size: leave the device as it is.
        if (!(frames >= 0 && frames <= std::numeric_limits<std::uint32_t>::max())) return;
        setBufferFrames(static_cast<std::uint32_t>(frames), device);
    }
}

void setBufferFrames(std::uint32_t frames, const AudioProperties& device) {
    // Very short durations round down to zero, as 0.00001 s at 48000 Hz does (0.48 frames), and
    // leave the device's size alone.
    if (frames == 0) return;
    const auto id = device.audioObject().id;
    try {
        if (device.value<std::uint32_t>(pa::kPropertyBufferFrameSize) == frames) return;
    } catch (const AudioPropertyError& error) {
        // An unknown current size is no reason to skip, so control falls through to the write.
        logPropertyReadFailure(id, error);
    }
    try {
        device.setValue(pa::kPropertyBufferFrameSize, frames);
    } catch (const AudioPropertyError& error) {
        engine().error([&] {
            return fmt::format("buffer frames write failed object={} frames={} error={}", id, frames,
                               error.description());
        });
    }
}

double deviceLatency(const AudioProperties& device, std::uint32_t scope, double sampleRate) {
    if (!(sampleRate > 0)) return 0;
    double frames = 0;
    // The two parts are read separately, so losing one keeps the other: 240 and 48 frames at 48000
    // Hz give 0.006 s, or 0.005 s if the second cannot be read.
    for (const auto selector : {pa::kPropertyLatency, pa::kPropertySafetyOffset}) {
        try {
            frames += device.value<std::uint32_t>(selector, scope);
        } catch (const AudioPropertyError& error) {
            logPropertyReadFailure(device.audioObject().id, error);
        }
    }
    return frames / sampleRate;
}

}  // namespace lumora::audioenginebackend
