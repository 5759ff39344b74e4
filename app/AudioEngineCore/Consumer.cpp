/*
 * Prepares one receiver for a bus's format and returns the block that takes its buffers. With no
 * target, or one equal to the bus format, the block is the delivery function itself; otherwise it
 * converts each buffer first.
 */
#include "AudioEngineCore/Consumer.h"

#include "AudioConverter/AudioConverter.h"
#include "AudioEngineCore/EngineModel.h"

namespace lumora::audioenginecore {

using audioconverter::AudioConverter;
using audioutils::SampleBufferView;

Consumer::Consumer(std::string name, std::optional<platform::audio::AudioFormat> target,
                   std::function<void(const SampleBufferView&)> deliver)
    : name_(std::move(name)), target_(std::move(target)), deliver_(std::move(deliver)), logger_(loggers::audio()) {}

AudioConsumerBlock Consumer::prepare(const platform::audio::AudioFormat& format, int maximumFrames) {
    if (!target_ || *target_ == format) {
        format_ = format;
        maximumFrames_ = maximumFrames;
        return {deliver_};
    }
    std::shared_ptr<AudioConverter> converter;
    try {
        converter = std::make_shared<AudioConverter>(format, *target_, maximumFrames);
    } catch (const AudioConverter::Failure& failure) {
        logger_.error([&] {
            return "consumer converter failed consumer=" + name_ + " from=" + LogValue::format(format) +
                   " to=" + LogValue::format(target_) + " error=" + failure.description();
        });
        // The error carries only the target format; the source format and the converter's reason
        // are kept by the log line above.
        throw AudioError::formatRejected(*target_);
    }
    // Recorded only once the converter exists, so a failed call leaves the earlier preparation's
    // values in place.
    format_ = format;
    maximumFrames_ = maximumFrames;
    // The block owns the converter and a copy of the delivery function, not the consumer, so it
    // stays callable after reset() or a new prepare().
    return {[converter, deliver = deliver_](const SampleBufferView& view) {
        converter->convert(view, [&](SampleBufferView converted) { deliver(converted); });
    }};
}

void Consumer::reset() {
    format_.reset();
    maximumFrames_ = 0;
}

std::optional<Consumer::Statistics> Consumer::statistics() const {
    if (!format_) return std::nullopt;
    // Without a target the output format repeats the input format, which makes isConverting()
    // false.
    return Statistics{format_, target_ ? target_ : format_};
}

}  // namespace lumora::audioenginecore
