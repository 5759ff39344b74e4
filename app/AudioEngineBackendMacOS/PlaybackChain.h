#pragma once

// The output bus: playback sources mixed in a manual-rendering graph that the
// output device's render callback pulls, with the mix handed to the bus's
// fan-out so taps and consumers hear exactly what is played. A new device
// only needs a new output unit; the sources stay attached.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/GraphEngine.h"
#include "Audio/PeakLimiter.h"
#include "AudioEngineBackendMacOS/CaptureChain.h"
#include "AudioEngineCore/Graph.h"

namespace lumora::audioenginebackend {

using audioenginecore::AudioSource;

// 48 kHz stereo float, non-interleaved: the one format every source renders into.
const platform::audio::AudioFormat& playbackGraphFormat();

class PlaybackGraph {
public:
    // Throws AudioError (graph) when manual rendering cannot be set up.
    PlaybackGraph(const platform::audio::AudioFormat& format, const SessionConfiguration& session,
                  const fernhollowlogger::Logger& logger);
    void start();
    void attach(const std::shared_ptr<platform::audio::GraphNode>& node);
    void detach(const std::shared_ptr<platform::audio::GraphNode>& node);
    void teardown() noexcept;

    platform::audio::GraphEngine& engine() noexcept { return engine_; }
    const platform::audio::AudioFormat& format() const noexcept { return format_; }
    std::uint32_t maximumFrames() const noexcept { return maximumFrames_; }
    std::vector<std::shared_ptr<platform::audio::GraphNode>>& attached() noexcept { return attached_; }

private:
    platform::audio::AudioFormat format_;
    std::uint32_t maximumFrames_ = 0;
    const fernhollowlogger::Logger& logger_;
    platform::audio::GraphEngine engine_;
    std::vector<std::shared_ptr<platform::audio::GraphNode>> attached_;
};

// How long the graph has nothing to play before the output may rest: the
// pauses between a reply's sentences stay shorter.
inline constexpr double kPlaybackRestHoldSeconds = 2.0;

// The output unit's render callback context; real time, no locks, no allocation.
class PlaybackRender {
public:
    PlaybackRender(platform::audio::GraphEngine& engine, std::shared_ptr<BusFanout> bus, std::int64_t maximumFrames,
                   const platform::audio::AudioFormat& format)
        : engine_(engine), bus_(std::move(bus)), maximumFrames_(maximumFrames), format_(format.streamDescription()),
          restHoldFrames_(static_cast<std::uint64_t>(format.sampleRate() * kPlaybackRestHoldSeconds)) {
        limiter_.prepare(format.sampleRate());
    }

    static platform::audio::OSStatus renderCallback(void* context, std::uint32_t* actionFlags,
                                                    const platform::audio::AudioTimeStamp* time, std::uint32_t bus,
                                                    std::uint32_t frames, platform::audio::BufferList* data);

private:
    platform::audio::GraphEngine& engine_;
    std::shared_ptr<BusFanout> bus_;
    std::int64_t maximumFrames_;
    platform::audio::StreamDescription format_;
    // What the device plays, and the bus shows, stays within full scale; the render thread's.
    platform::audio::PeakLimiter limiter_;
    // Frames rendered in a row with nothing to play; the render thread's.
    std::uint64_t quietFrames_ = 0;
    std::uint64_t restHoldFrames_;
};

// The output unit of the moment, for the graph's wakes from the players' threads.
struct PlaybackWake {
    std::mutex mutex;
    platform::audio::AudioIOUnit* unit = nullptr;
    void set(platform::audio::AudioIOUnit* next) {
        std::lock_guard lock(mutex);
        unit = next;
    }
    void wake() {
        std::lock_guard lock(mutex);
        if (unit != nullptr) unit->wake();
    }
};

inline constexpr std::uint32_t kRenderOutputIsSilence = 0x10;

class PlaybackChain {
public:
    // Builds the graph, fan-out and output unit on the device, stopped; throws AudioError.
    PlaybackChain(const HardwareDevice& device, Consumers consumers, const Taps& taps,
                  const SessionConfiguration& session, const TapBlock& tapBlock, const TapThread& tapThread,
                  platform::audio::AudioIOUnitProvider& units, const fernhollowlogger::Logger& logger);
    ~PlaybackChain();
    PlaybackChain(const PlaybackChain&) = delete;
    PlaybackChain& operator=(const PlaybackChain&) = delete;

    // A new output unit on another device (or shape); the old one stays when it fails. Throws AudioError.
    void rebind(const HardwareDevice& device);
    // Makes the attached sources those of `sources`. Throws AudioError.
    void update(const std::vector<std::shared_ptr<AudioSource>>& sources);
    void setTaps(const Taps& taps) { bus_->setTaps(taps); }
    void setVolume(float volume) noexcept { graph_->engine().mainMixer().setOutputVolume(volume); }
    void start();
    void stop() noexcept;
    void release() noexcept;

    bool isRunning() const noexcept { return isRunning_; }
    int tapBlockFrames() const noexcept { return tapBlockFrames_; }
    const BusLayout& layout() const noexcept { return layout_; }
    const Consumers& consumers() const noexcept { return bus_->consumers(); }
    const platform::audio::AudioFormat& format() const noexcept { return graph_->format(); }
    BusFanout& bus() noexcept { return *bus_; }
    AUHALUnit& unit() noexcept { return *unit_; }

private:
    std::unique_ptr<AUHALUnit> makeUnit(const HardwareDevice& device);

    int tapBlockFrames_ = 0;
    std::unique_ptr<PlaybackGraph> graph_;
    std::shared_ptr<BusFanout> bus_;
    std::shared_ptr<PlaybackRender> render_;
    const fernhollowlogger::Logger& logger_;
    platform::audio::AudioIOUnitProvider& units_;
    BusLayout layout_;
    bool isRunning_ = false;
    bool isReleased_ = false;
    std::unique_ptr<AUHALUnit> unit_;
    std::shared_ptr<PlaybackWake> wake_ = std::make_shared<PlaybackWake>();
    std::vector<std::pair<std::shared_ptr<AudioSource>, std::shared_ptr<platform::audio::GraphNode>>> nodes_;
};

}  // namespace lumora::audioenginebackend
