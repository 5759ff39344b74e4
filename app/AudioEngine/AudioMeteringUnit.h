#pragma once

// A tap that turns every block into a value (a level, an intensity) and
// hands it to a callback, on the tap thread. It takes the stream's own format
// and reads channel 0 of float buffers; other buffers are skipped.

#include <functional>
#include <span>
#include <string>

#include "AudioEngineCore/Tap.h"

namespace lumora::audioengine {

template <class Value>
class AudioMeteringUnit final : public audioenginecore::AudioTap {
public:
    using Algorithm = std::function<Value(std::span<const float>, double)>;
    using Callback = std::function<void(Value)>;

    AudioMeteringUnit(std::string name, Algorithm algorithm, Callback callback)
        : name_(std::move(name)), algorithm_(std::move(algorithm)), callback_(std::move(callback)) {}

    const std::string& name() const override { return name_; }
    audioenginecore::AudioTapBlock prepare(const platform::audio::AudioFormat&, int) override {
        return {[algorithm = algorithm_, callback = callback_](const platform::audio::PCMBuffer& buffer,
                                                               const platform::audio::AudioTime&) {
            const auto& format = buffer.format();
            if (format.commonFormat() != platform::audio::CommonFormat::float32) return;
            if (format.isInterleaved() && format.channelCount() != 1) return;
            const auto& channel = (*buffer.bufferList())[0];
            if (!channel.data) return;
            const std::size_t count = std::min<std::size_t>(buffer.frameLength(), channel.dataByteSize / 4);
            if (count == 0) return;
            callback(algorithm(std::span<const float>(static_cast<const float*>(channel.data), count), format.sampleRate()));
        }};
    }
    void reset() override {}

private:
    std::string name_;
    Algorithm algorithm_;
    Callback callback_;
};

}  // namespace lumora::audioengine
