#pragma once

// Receivers of one bus's sample stream. The capture chain prepares each
// consumer with the bus's format and largest block and calls the returned
// block for every rendered buffer, on its real-time thread; a consumer with
// a target format converts first. Preparation runs on the audio worker.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioTypes.h"
#include "AudioUtils/SampleBufferView.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginecore {

struct AudioConsumerBlock {
    std::function<void(const audioutils::SampleBufferView&)> receive;
};

struct AudioTapBlock {
    std::function<void(const platform::audio::PCMBuffer&, const platform::audio::AudioTime&)> deliver;
};

class AudioConsumer {
public:
    virtual ~AudioConsumer() = default;
    virtual const std::string& name() const = 0;
    // Throws AudioError.
    virtual AudioConsumerBlock prepare(const platform::audio::AudioFormat& format, int maximumFrames) = 0;
    virtual void reset() = 0;
};

class Consumer final : public AudioConsumer {
public:
    struct Statistics {
        std::optional<platform::audio::AudioFormat> inputFormat;
        std::optional<platform::audio::AudioFormat> outputFormat;
        bool operator==(const Statistics&) const = default;
        bool isConverting() const { return inputFormat && outputFormat && !(*inputFormat == *outputFormat); }
    };

    Consumer(std::string name, std::optional<platform::audio::AudioFormat> target,
             std::function<void(const audioutils::SampleBufferView&)> deliver);

    const std::string& name() const override { return name_; }
    AudioConsumerBlock prepare(const platform::audio::AudioFormat& format, int maximumFrames) override;
    void reset() override;

    bool isPrepared() const noexcept { return format_.has_value(); }
    const std::optional<platform::audio::AudioFormat>& format() const noexcept { return format_; }
    int maximumFrames() const noexcept { return maximumFrames_; }
    const std::optional<platform::audio::AudioFormat>& target() const noexcept { return target_; }
    // Read on the audio worker only.
    std::optional<Statistics> statistics() const;

private:
    std::string name_;
    std::optional<platform::audio::AudioFormat> target_;
    std::function<void(const audioutils::SampleBufferView&)> deliver_;
    const fernhollowlogger::Logger& logger_;
    std::optional<platform::audio::AudioFormat> format_;
    int maximumFrames_ = 0;
};

// The ordered blocks a chain calls in turn, on the calling thread.
template <class Block>
struct Fanout {
    std::vector<Block> blocks;

    void operator()(const audioutils::SampleBufferView& view) const
        requires std::is_same_v<Block, AudioConsumerBlock>
    {
        for (const auto& block : blocks) block.receive(view);
    }
};

}  // namespace lumora::audioenginecore
