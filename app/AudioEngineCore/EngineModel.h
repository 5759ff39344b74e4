#pragma once

// The engine's shared vocabulary: bus kinds and modes, client intents,
// engine phases and events, the published state of one bus, the module's
// category loggers and the text forms of its log lines.

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Audio/AudioTypes.h"
#include "AudioEngineCore/AudioDevice.h"
#include "AudioUtils/AudioError.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginecore {

using audioutils::AudioError;
// Exact second-and-fraction durations.
using Duration = std::chrono::nanoseconds;

enum class BusKind { input, output, process, loopback };
inline constexpr BusKind kAllBusKinds[] = {BusKind::input, BusKind::output, BusKind::process, BusKind::loopback};
const char* toString(BusKind kind) noexcept;
std::optional<BusKind> busKindFromString(std::string_view text) noexcept;
// Zero for input and output; 170 ms for the process and loopback taps.
Duration defaultCaptureDelay(BusKind kind) noexcept;
void to_json(nlohmann::json& json, BusKind kind);
void from_json(const nlohmann::json& json, BusKind& kind);

enum class BusMode { none, dormant, active };
const char* toString(BusMode mode) noexcept;

enum class Intent { record, playback, voiceProcessing };
const char* toString(Intent intent) noexcept;

enum class EnginePauseReason { interruption, mediaServicesLost };
const char* toString(EnginePauseReason reason) noexcept;

struct EnginePhase {
    enum class Kind { stopped, dormant, active, paused, failed };
    Kind kind = Kind::stopped;
    std::optional<EnginePauseReason> reason;
    std::optional<AudioError> error;

    static EnginePhase stopped() { return {}; }
    static EnginePhase dormant() { return {Kind::dormant, std::nullopt, std::nullopt}; }
    static EnginePhase active() { return {Kind::active, std::nullopt, std::nullopt}; }
    static EnginePhase paused(EnginePauseReason why) { return {Kind::paused, why, std::nullopt}; }
    static EnginePhase failed(AudioError error) { return {Kind::failed, std::nullopt, std::move(error)}; }

    bool operator==(const EnginePhase& other) const {
        return kind == other.kind && reason == other.reason && error == other.error;
    }
    // "paused(AudioEngineCore.EnginePauseReason.interruption)", "failed(AudioUtils.AudioError.…)"
    std::string description() const;
};

enum class EngineEvent { paused, changed, sessionChanged, resumed, reset };
struct EngineEventValue {
    EngineEvent event = EngineEvent::changed;
    std::optional<EnginePauseReason> reason;  // for `paused`
};

struct BusState {
    bool isAvailable = false;
    bool isEnabled = true;
    bool isActive = false;
    bool isMuted = false;
    bool isRunning = false;
    std::optional<AudioDevice> device;
    std::optional<platform::audio::AudioFormat> format;
    std::optional<AudioError> error;
    std::optional<Duration> latency;
    std::optional<int> hardwareBufferFrames;
    std::optional<int> tapBlockFrames;
    int consumerCount = 0;
    int tapCount = 0;

    BusState() = default;
    BusState(std::optional<AudioDevice> device, std::optional<platform::audio::AudioFormat> format,
             std::optional<AudioError> error, std::optional<Duration> latency, std::optional<int> hardwareBufferFrames,
             std::optional<int> tapBlockFrames, bool isRunning);

    bool operator==(const BusState&) const = default;
    void refreshDerivedFlags() noexcept {
        isAvailable = device.has_value();
        isActive = isEnabled && isRunning;
    }
};

// The module's category loggers, made once and shared.
namespace loggers {
const fernhollowlogger::Logger& audio();
const fernhollowlogger::Logger& engine();
const fernhollowlogger::Logger& session();
const fernhollowlogger::Logger& voiceProcessing();
}  // namespace loggers

// Text forms of log values; "-" for anything absent.
namespace LogValue {
std::string device(const std::optional<AudioDevice>& device);
std::string format(const std::optional<platform::audio::AudioFormat>& format);
std::string error(const std::optional<AudioError>& error);
std::string milliseconds(double seconds);
std::string milliseconds(Duration duration);
std::string intents(const std::set<Intent>& intents);
std::string list(const std::vector<std::string>& items);
}  // namespace LogValue

// Any error as an AudioError: itself when it is one, else system(operation, its code).
AudioError toAudioError(std::exception_ptr error, AudioError::Operation operation);

// Runs `body` under the exception trap; a trapped platform exception becomes system(operation, 1).
void catching(AudioError::Operation operation, const std::function<void()>& body);

}  // namespace lumora::audioenginecore
