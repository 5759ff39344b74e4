#pragma once

// The audio engine's error vocabulary: what failed (a device, a format, a
// platform call with its status) as an equatable value. Bus states carry it,
// log lines print it, and throwing operations throw it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Audio/AudioTypes.h"

namespace lumora::audioutils {

class AudioError : public std::runtime_error {
public:
    enum class Kind { deviceUnavailable, formatRejected, system, permissionDenied, voiceProcessingUnavailable };
    // What the engine was doing when a platform call failed.
    enum class Operation { session, device, unit, graph, property, render, thread };

    static AudioError deviceUnavailable(std::string what);
    static AudioError formatRejected(platform::audio::AudioFormat format);
    static AudioError system(Operation operation, std::int32_t status);
    static AudioError permissionDenied();
    static AudioError voiceProcessingUnavailable();

    Kind kind() const noexcept { return kind_; }
    const std::string& device() const noexcept { return device_; }
    const std::optional<platform::audio::AudioFormat>& format() const noexcept { return format_; }
    Operation operation() const noexcept { return operation_; }
    std::int32_t status() const noexcept { return status_; }

    // "system(AudioUtils.AudioError.Operation.unit, -50)".
    std::string description() const;
    // The same with the case qualified: "AudioUtils.AudioError.system(…)".
    std::string qualifiedDescription() const;

    bool operator==(const AudioError& other) const;

private:
    AudioError(Kind kind, std::string device, std::optional<platform::audio::AudioFormat> format, Operation operation,
               std::int32_t status);

    Kind kind_;
    std::string device_;
    std::optional<platform::audio::AudioFormat> format_;
    Operation operation_ = Operation::session;
    std::int32_t status_ = 0;
};

const char* toString(AudioError::Operation operation) noexcept;
const char* toString(AudioError::Kind kind) noexcept;
// A text in double quotes with backslash escapes for quotes, backslashes and control characters.
std::string quoted(const std::string& text);

}  // namespace lumora::audioutils
