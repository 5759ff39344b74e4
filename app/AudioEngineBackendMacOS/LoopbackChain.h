#pragma once

// The process and loopback buses: a system or process tap read by its
// procedure into the bus's fan-out, with the bus's gain.

#include <memory>
#include <optional>

#include "Audio/ProcessTap.h"
#include "AudioEngineBackendMacOS/CaptureChain.h"
#include "AudioEngineCore/Graph.h"

namespace lumora::audioenginebackend {

inline constexpr std::string_view kSystemTapName = "Lumora System Audio";
inline constexpr std::string_view kProcessTapName = "Lumora Process Audio";

class LoopbackChain {
public:
    // Makes the tap (everything played, or only this process) and the fan-out; throws AudioError.
    LoopbackChain(bool system, Consumers consumers, const Taps& taps, const SessionConfiguration& session,
                  const TapBlock& tapBlock, const TapThread& tapThread, platform::audio::ProcessTapProvider& provider,
                  const fernhollowlogger::Logger& logger);
    ~LoopbackChain() { release(); }
    LoopbackChain(const LoopbackChain&) = delete;
    LoopbackChain& operator=(const LoopbackChain&) = delete;

    // Starts the tap's procedure once; throws AudioError (device).
    void start();
    void setTaps(const Taps& taps) { bus_->setTaps(taps); }
    void setVolume(float volume) noexcept { render_->setVolume(volume); }
    // Once: stops the tap, releases the fan-out and drops the tap.
    void release() noexcept;

    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    std::optional<double> latency() const noexcept { return std::nullopt; }
    int bufferFrames() const noexcept { return bufferFrames_; }
    int maximumFrames() const noexcept { return maximumFrames_; }
    int tapBlockFrames() const noexcept { return bus_->tapBlockFrames(); }
    const Consumers& consumers() const noexcept { return bus_->consumers(); }
    BusFanout& bus() noexcept { return *bus_; }
    bool isStarted() const noexcept { return isStarted_; }

private:
    static void procedure(void* context, const platform::audio::BufferList& input,
                          const platform::audio::AudioTimeStamp& time);

    std::string name_;
    platform::audio::AudioFormat format_;
    int bufferFrames_ = 0;
    int maximumFrames_ = 0;
    std::unique_ptr<platform::audio::PlatformProcessTap> tap_;
    std::shared_ptr<BusFanout> bus_;
    std::shared_ptr<CaptureRender> render_;
    bool isStarted_ = false;
    bool isReleased_ = false;
};

}  // namespace lumora::audioenginebackend
