#include "AudioEngineBackendMacOS/CaptureChain.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioProperties.h"
#include "AudioUtils/PCMBufferUtilities.h"
#include "AudioUtils/SampleBufferView.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioutils::AudioPropertyError;
using audioutils::SampleBufferView;

namespace {

std::string logFormat(const pa::AudioFormat& format) { return audioenginecore::LogValue::format(format); }

std::string errorText(const std::exception& error) {
    if (const auto* audio = dynamic_cast<const AudioError*>(&error)) return audio->description();
    return error.what();
}

}  // namespace

bool sameConsumers(const Consumers& a, const Consumers& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.get() == y.get(); });
}

BusFanout::BusFanout(Consumers consumers, const Taps& taps, const pa::AudioFormat& busFormat, int bufferFrames,
                     int maximumFrames, const TapBlock& tapBlock, const TapThread& tapThread,
                     const fernhollowlogger::Logger& logger)
    : format_(busFormat), logger_(logger), consumers_(std::move(consumers)) {
    for (std::size_t i = 0; i < consumers_.size(); ++i) {
        try {
            fanout_.blocks.push_back(consumers_[i]->prepare(format_, maximumFrames));
        } catch (const std::exception& error) {
            logger_.error([&] {
                return fmt::format("consumer failed name={} format={} error={}", consumers_[i]->name(),
                                   logFormat(format_), errorText(error));
            });
            resetConsumers(i);
            isReleased_ = true;
            throw;
        }
    }
    tapBlockFrames_ = tapBlock.frames(bufferFrames, format_.sampleRate());
    group_ = std::make_shared<audioenginecore::TapGroup>();
    try {
        if (const auto* failure = std::get_if<AudioError>(&tapThread)) throw *failure;
        stream_ = std::make_unique<audioenginecore::TapStream>(format_, tapBlockFrames_,
                                                               std::max(maximumFrames, tapBlockFrames_), group_,
                                                               std::get<0>(tapThread), logger_);
    } catch (const std::exception& error) {
        logger_.error([&] {
            return fmt::format("bus tap stream failed format={} error={}", logFormat(format_), errorText(error));
        });
        resetConsumers(consumers_.size());
        isReleased_ = true;
        throw;
    }
    auto* stream = stream_.get();
    fanout_.blocks.push_back({[stream](const SampleBufferView& view) { stream->write(view); }});
    try {
        group_->update(taps, format_, tapBlockFrames_);
    } catch (const std::exception& error) {
        logger_.error(
            [&] { return fmt::format("bus taps failed format={} error={}", logFormat(format_), errorText(error)); });
        resetConsumers(consumers_.size());
        isReleased_ = true;
        throw;
    }
}

void BusFanout::resetConsumers(std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) consumers_[i]->reset();
}

void BusFanout::release() noexcept {
    if (isReleased_) return;
    isReleased_ = true;
    group_->removeAll();
    resetConsumers(consumers_.size());
}

CaptureBufferList::CaptureBufferList(int channelCount, int maximumFrames)
    : memory_(static_cast<std::size_t>(std::max(channelCount, 0))), storage_(memory_.size()) {
    if (static_cast<std::uint64_t>(std::max(maximumFrames, 0)) * sizeof(float) > std::numeric_limits<std::uint32_t>::max())
        throw AudioError::system(AudioError::Operation::render, pa::kParamErr);
    for (std::size_t i = 0; i < memory_.size(); ++i) {
        memory_[i].assign(static_cast<std::size_t>(std::max(maximumFrames, 0)), 0.0F);
        auto& buffer = (*storage_.list())[i];
        buffer.numberChannels = 1;
        buffer.data = memory_[i].data();
        buffer.dataByteSize = static_cast<std::uint32_t>(memory_[i].size() * sizeof(float));
    }
}

void CaptureBufferList::setFrames(int frames) noexcept {
    auto* list = storage_.list();
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        (*list)[i].dataByteSize = static_cast<std::uint32_t>(frames) * sizeof(float);
}

CaptureRender::CaptureRender(pa::AudioIOUnit* unit, std::shared_ptr<BusFanout> bus, int maximumFrames,
                             const pa::AudioFormat& busFormat)
    : unit_(unit),
      bus_(std::move(bus)),
      buffers_(static_cast<int>(busFormat.channelCount()), maximumFrames),
      maximumFrames_(maximumFrames),
      format_(busFormat.streamDescription()) {}

pa::OSStatus CaptureRender::inputCallback(void* context, std::uint32_t* actionFlags, const pa::AudioTimeStamp* time,
                                          std::uint32_t bus, std::uint32_t frames, pa::BufferList*) {
    auto* self = static_cast<CaptureRender*>(context);
    if (self == nullptr || self->unit_ == nullptr || frames > static_cast<std::uint32_t>(self->maximumFrames_))
        return kTooManyFramesStatus;
    self->buffers_.setFrames(static_cast<int>(frames));
    if (auto status = self->unit_->render(actionFlags, time, bus, frames, self->buffers_.list())) return status;
    self->applyVolumeAndDeliver(static_cast<int>(frames), time);
    return pa::kNoErr;
}

pa::OSStatus CaptureRender::loopbackInput(const pa::BufferList& input, const pa::AudioTimeStamp* time) noexcept {
    int frames = 0;
    if (format_.bytesPerFrame > 0 && input.numberBuffers > 0 && input[0].data != nullptr)
        frames = static_cast<int>(input[0].dataByteSize / format_.bytesPerFrame);
    frames = std::min(frames, maximumFrames_);
    if (frames <= 0) return pa::kNoErr;
    buffers_.setFrames(frames);
    audioutils::copyFloatSamples(*buffers_.list(), frames, input);
    applyVolumeAndDeliver(frames, time);
    return pa::kNoErr;
}

void CaptureRender::applyVolumeAndDeliver(int frames, const pa::AudioTimeStamp* time) noexcept {
    const float gain = volume();
    auto* list = buffers_.list();
    if (gain != 1.0F) {
        for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
            auto& buffer = (*list)[i];
            if (buffer.data == nullptr) continue;
            auto* samples = static_cast<float*>(buffer.data);
            const int n = std::min<int>(frames, static_cast<int>(buffer.dataByteSize / sizeof(float)));
            for (int s = 0; s < n; ++s) samples[s] *= gain;
        }
    }
    bus_->deliver(SampleBufferView(list, frames, time, format_));
}

CaptureChain::CaptureChain(const HardwareDevice& device, Consumers consumers, const Taps& taps,
                           const TapBlock& tapBlock, const TapThread& tapThread, pa::AudioIOUnitProvider& units,
                           const fernhollowlogger::Logger& logger)
    : logger_(logger) {
    const auto inputFormat = device.format(AudioPort::input);
    if (device.inputChannels <= 0 || !inputFormat) throw AudioError::deviceUnavailable(device.device.name);
    format_ = *inputFormat;
    const auto maximumFrames = static_cast<int>(std::min<std::uint32_t>(device.maximumFrames, 0x7FFF'FFFF));
    unit_ = std::make_unique<AUHALUnit>(units, AudioPort::input, logger_);
    try {
        bus_ = std::make_shared<BusFanout>(std::move(consumers), taps, format_, static_cast<int>(device.bufferFrames),
                                           maximumFrames, tapBlock, tapThread, logger_);
    } catch (...) {
        unit_->dispose();
        throw;
    }
    try {
        render_ = std::make_shared<CaptureRender>(unit_->unit(), bus_, maximumFrames, format_);
        unit_->bindDevice(device.id, device.maximumFrames);
        unit_->setClientFormat(format_);
        unit_->setCallback(&CaptureRender::inputCallback, render_);
        if (auto status = unit_->unit()->initialize()) throw AudioError::system(AudioError::Operation::unit, status);
        unit_->isInitialized = true;
        unit_->check(format_, device.id);
    } catch (...) {
        bus_->release();
        unit_->dispose();
        throw;
    }
    layout_ = {device.id, device.sampleRate, device.inputChannels, device.maximumFrames};
}

CaptureChain::~CaptureChain() {
    // The unit goes first: its callback must not run once the bus is gone.
    unit_->dispose();
    bus_->release();
}

void CaptureChain::start() {
    if (isRunning_) return;
    if (auto status = unit_->unit()->start()) throw AudioError::system(AudioError::Operation::unit, status);
    unit_->isStarted = true;
    isRunning_ = true;
}

void CaptureChain::stop() noexcept {
    if (unit_->isStarted) {
        unit_->unit()->stop();
        unit_->isStarted = false;
    }
    isRunning_ = false;
    bus_->release();
}

void BusFanout::setTaps(const Taps& taps) {
    try {
        group_->update(taps, format_, tapBlockFrames_);
    } catch (const std::exception& error) {
        logger_.error(
            [&] { return fmt::format("bus taps failed format={} error={}", logFormat(format_), errorText(error)); });
        throw;
    }
}

void CaptureChain::attach(const Taps& taps) { bus_->setTaps(taps); }

bool CaptureChain::matches(const HardwareDevice& device, const Consumers& consumers) const noexcept {
    return layout_ == BusLayout{device.id, device.sampleRate, device.inputChannels, device.maximumFrames} &&
           sameConsumers(bus_->consumers(), consumers);
}

}  // namespace lumora::audioenginebackend
