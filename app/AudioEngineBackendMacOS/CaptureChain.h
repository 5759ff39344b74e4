#pragma once

// How captured audio reaches a bus's clients: the bus fan-out (consumers in
// order, then the bus's tap stream), the real-time render record that applies
// the software gain and delivers, and the input bus's capture chain on an I/O
// unit.

#include <atomic>
#include <memory>
#include <variant>
#include <vector>

#include "AudioEngineBackendMacOS/AUHALUnit.h"
#include "AudioEngineBackendMacOS/DeviceCatalog.h"
#include "AudioEngineCore/Consumer.h"
#include "AudioEngineCore/Tap.h"

namespace lumora::audioutils {
class AudioThread;
}

namespace lumora::audioenginebackend {

using audioenginecore::AudioConsumer;
using audioenginecore::AudioTap;
using audioenginecore::TapBlock;
using Consumers = std::vector<std::shared_ptr<AudioConsumer>>;
using Taps = std::vector<std::shared_ptr<AudioTap>>;
// The tap thread, or why it could not be made.
using TapThread = std::variant<std::shared_ptr<audioutils::AudioThread>, AudioError>;

// The identity of a chain's hardware set-up.
struct BusLayout {
    AudioObjectID device = 0;
    double sampleRate = 0;
    int channels = 0;
    std::uint32_t maximumFrames = 0;
    bool operator==(const BusLayout&) const = default;
};

// Same count and the same object at every position.
bool sameConsumers(const Consumers& a, const Consumers& b) noexcept;

class BusFanout {
public:
    // Prepares the consumers, makes the tap stream and group and attaches the taps; throws AudioError.
    BusFanout(Consumers consumers, const Taps& taps, const platform::audio::AudioFormat& format, int bufferFrames,
              int maximumFrames, const TapBlock& tapBlock, const TapThread& tapThread,
              const fernhollowlogger::Logger& logger);
    ~BusFanout() { release(); }
    BusFanout(const BusFanout&) = delete;
    BusFanout& operator=(const BusFanout&) = delete;

    // Hands the bus's taps to its tap group; logged and rethrown on failure.
    void setTaps(const Taps& taps);
    // Once: empties the tap group and resets every consumer.
    void release() noexcept;
    // Real time: every consumer's block, then the tap stream.
    void deliver(const audioutils::SampleBufferView& view) const { fanout_(view); }

    int tapBlockFrames() const noexcept { return tapBlockFrames_; }
    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    const Consumers& consumers() const noexcept { return consumers_; }
    audioenginecore::TapGroup& group() const noexcept { return *group_; }
    const audioenginecore::TapStream& stream() const noexcept { return *stream_; }
    bool isReleased() const noexcept { return isReleased_; }

private:
    void resetConsumers(std::size_t count) noexcept;

    audioenginecore::Fanout<audioenginecore::AudioConsumerBlock> fanout_;
    int tapBlockFrames_ = 0;
    platform::audio::AudioFormat format_;
    const fernhollowlogger::Logger& logger_;
    Consumers consumers_;
    std::shared_ptr<audioenginecore::TapGroup> group_;
    std::unique_ptr<audioenginecore::TapStream> stream_;
    bool isReleased_ = false;
};

// One non-interleaved float buffer per channel, each owning room for `maximumFrames`.
class CaptureBufferList {
public:
    CaptureBufferList(int channelCount, int maximumFrames);
    platform::audio::BufferList* list() noexcept { return storage_.list(); }
    // Before every render: each buffer's byte size := frames × 4.
    void setFrames(int frames) noexcept;

private:
    std::vector<std::vector<float>> memory_;
    platform::audio::BufferListStorage storage_;
};

// The real-time context of a capture: gain, buffers and the bus to deliver to.
class CaptureRender {
public:
    CaptureRender(platform::audio::AudioIOUnit* unit, std::shared_ptr<BusFanout> bus, int maximumFrames,
                  const platform::audio::AudioFormat& format);

    // Worker: the bus volume, or 0 while muted. Relaxed: the render thread needs only some recent value.
    void setVolume(float volume) noexcept { volume_.store(volume, std::memory_order_relaxed); }
    float volume() const noexcept { return volume_.load(std::memory_order_relaxed); }

    // The I/O unit's input callback, with a CaptureRender as context.
    static platform::audio::OSStatus inputCallback(void* context, std::uint32_t* actionFlags,
                                                   const platform::audio::AudioTimeStamp* time, std::uint32_t bus,
                                                   std::uint32_t frames, platform::audio::BufferList* data);
    // A loopback procedure's input: truncated to `maximumFrames`, missing channels zero-filled.
    platform::audio::OSStatus loopbackInput(const platform::audio::BufferList& input,
                                            const platform::audio::AudioTimeStamp* time) noexcept;

private:
    void applyVolumeAndDeliver(int frames, const platform::audio::AudioTimeStamp* time) noexcept;

    std::atomic<float> volume_{1.0F};
    platform::audio::AudioIOUnit* unit_;
    std::shared_ptr<BusFanout> bus_;
    CaptureBufferList buffers_;
    int maximumFrames_;
    platform::audio::StreamDescription format_;
};

class CaptureChain {
public:
    // Builds the unit, fan-out and render record on the device's input, stopped; throws AudioError.
    CaptureChain(const HardwareDevice& device, Consumers consumers, const Taps& taps, const TapBlock& tapBlock,
                 const TapThread& tapThread, platform::audio::AudioIOUnitProvider& units,
                 const fernhollowlogger::Logger& logger);
    ~CaptureChain();
    CaptureChain(const CaptureChain&) = delete;
    CaptureChain& operator=(const CaptureChain&) = delete;

    void start();
    void stop() noexcept;
    void attach(const Taps& taps);
    bool matches(const HardwareDevice& device, const Consumers& consumers) const noexcept;

    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    const BusLayout& layout() const noexcept { return layout_; }
    int tapBlockFrames() const noexcept { return bus_->tapBlockFrames(); }
    bool isRunning() const noexcept { return isRunning_; }
    CaptureRender& render() noexcept { return *render_; }
    BusFanout& bus() noexcept { return *bus_; }
    AUHALUnit& unit() noexcept { return *unit_; }

private:
    platform::audio::AudioFormat format_;
    BusLayout layout_;
    bool isRunning_ = false;
    const fernhollowlogger::Logger& logger_;
    std::unique_ptr<AUHALUnit> unit_;
    std::shared_ptr<BusFanout> bus_;
    // Shared with the unit as its callback context, so it outlives the unit.
    std::shared_ptr<CaptureRender> render_;
};

}  // namespace lumora::audioenginebackend
