#include "AudioEngineBackendMacOS/LoopbackChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::audioenginebackend {

namespace pa = platform::audio;

LoopbackChain::LoopbackChain(bool system, Consumers consumers, const Taps& taps, const SessionConfiguration& session,
                             const TapBlock& tapBlock, const TapThread& tapThread, pa::ProcessTapProvider& provider,
                             const fernhollowlogger::Logger& logger)
    : name_(system ? kSystemTapName : kProcessTapName) {
    const auto status = provider.makeTap({name_, system}, tap_);
    if (status == pa::kIllegalOperationStatus) throw AudioError::permissionDenied();
    if (status != pa::kNoErr || !tap_) throw AudioError::system(AudioError::Operation::device, status);
    const auto description = tap_->format();
    if (!(description.sampleRate > 0) || description.channelsPerFrame == 0) {
        tap_.reset();
        throw AudioError::deviceUnavailable(name_);
    }
    format_ = pa::AudioFormat(pa::CommonFormat::float32, description.sampleRate, description.channelsPerFrame, false);
    const double rate = description.sampleRate;
    const int preferred = session.bufferFrames(rate);
    // The tap runs at the server's quantum, which follows the streams' requests: the preferred size.
    bufferFrames_ = preferred;
    const double largest = std::max<double>({static_cast<double>(preferred), std::round(rate * 0.4),
                                             static_cast<double>(bufferFrames_)});
    if (!(largest <= std::numeric_limits<std::int32_t>::max())) {
        tap_.reset();
        throw AudioError::deviceUnavailable(name_);
    }
    maximumFrames_ = static_cast<int>(largest);
    bus_ = std::make_shared<BusFanout>(std::move(consumers), taps, format_, bufferFrames_, maximumFrames_, tapBlock,
                                       tapThread, logger);
    render_ = std::make_shared<CaptureRender>(nullptr, bus_, maximumFrames_, format_);
}

void LoopbackChain::procedure(void* context, const pa::BufferList& input, const pa::AudioTimeStamp& time) {
    static_cast<CaptureRender*>(context)->loopbackInput(input, &time);
}

void LoopbackChain::start() {
    if (isStarted_ || !tap_) return;
    if (auto status = tap_->start(&LoopbackChain::procedure, render_.get()))
        throw AudioError::system(AudioError::Operation::device, status);
    isStarted_ = true;
}

void LoopbackChain::release() noexcept {
    if (isReleased_) return;
    isReleased_ = true;
    // The tap goes first: its procedure must not run once the bus is gone.
    if (tap_ && isStarted_) tap_->stop();
    tap_.reset();
    isStarted_ = false;
    if (bus_) bus_->release();
}

}  // namespace lumora::audioenginebackend
