#pragma once

// The playback graph engine: a manual-rendering engine whose main mixer sums
// every attached source and player node into one graph format (32-bit float,
// non-interleaved). The owner attaches and connects nodes on its own thread;
// `render` runs on a real-time thread and never allocates, locks or reads
// files. Each node renders in its own format and is converted to the graph
// format; player nodes play file segments decoded ahead by a thread of their
// own. Calls the engine refuses throw `AudioException`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioNode.h"
#include "Audio/AudioTypes.h"

namespace lumora::platform::audio {

class GraphEngine;
struct GraphWake;

enum class ManualRenderingStatus { success, insufficientDataFromInputNode, cannotDoInCurrentContext, error };

// A node of the graph: its volume and the engine it is attached to.
class GraphNode : public AudioNode {
public:
    ~GraphNode() override;
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    const AudioFormat& format() const noexcept { return format_; }
    // Gain applied to the node's output, clamped to 0 … 1.
    void setVolume(float volume) noexcept;
    float volume() const noexcept { return volume_.load(std::memory_order_relaxed); }
    // The engine the node is attached to, or null.
    GraphEngine* engine() const noexcept { return engine_; }
    // Graph frames rendered when the node last took part in a render; invalid before.
    AudioTime lastRenderTime() const noexcept;
    // Any thread but the render thread, once new audio is where the node's render finds it: an
    // output resting while the graph had nothing to play runs again (the engine's wake handler).
    void wakeOutput() noexcept;

protected:
    explicit GraphNode(AudioFormat format);

    // Real time, after the node rendered: whether it still has audio to play (scheduled, buffered
    // or fading out). A node that cannot tell says so always, and its output never rests.
    virtual bool hasAudioToPlay() const noexcept { return true; }

    // Writes `frames` frames of the node's format into `output`; returns the frames written.
    virtual std::uint32_t produce(std::uint32_t frames, const AudioTimeStamp& time, BufferList& output) noexcept = 0;
    virtual void attached(GraphEngine&) {}
    virtual void detached() {}

    AudioFormat format_;

private:
    friend class GraphEngine;
    struct Render;

    std::atomic<float> volume_{1.0F};
    GraphEngine* engine_ = nullptr;
    bool connected_ = false;
    std::mutex wakeMutex_;
    std::shared_ptr<GraphWake> wake_;  // the engine's, while attached
    std::atomic<std::int64_t> lastRenderSample_{-1};
    std::atomic<double> lastRenderRate_{0};
};

// A node whose samples come from a render block (frames, output, silence out) in the node's format.
class SourceNode final : public GraphNode {
public:
    using RenderBlock = std::function<OSStatus(bool& isSilence, const AudioTimeStamp& time, std::uint32_t frames, BufferList& output)>;
    // Real time: whether the block has audio left to give.
    using PendingBlock = std::function<bool()>;
    // Throws for a format that is not linear PCM with channels and a rate. Without `pending` the
    // node may always have audio to give.
    SourceNode(const AudioFormat& format, RenderBlock block, PendingBlock pending = {});

protected:
    std::uint32_t produce(std::uint32_t frames, const AudioTimeStamp& time, BufferList& output) noexcept override;
    bool hasAudioToPlay() const noexcept override { return !pending_ || pending_(); }

private:
    RenderBlock block_;
    PendingBlock pending_;
};

// A node that plays file segments in order; the completion of a segment is
// called on the node's decoder thread once its last frame has been rendered.
// A decode error ends the segment where it happened; its completion says so.
class PlayerNode final : public GraphNode {
public:
    using Completion = std::function<void(bool decodeFailed)>;

    PlayerNode();
    ~PlayerNode() override;

    // Schedules frames [start, start + count) of the file behind the queue;
    // throws when the node is not attached to an engine. `scheduleSegment` and
    // `play` wake a resting output (GraphNode::wakeOutput).
    void scheduleSegment(std::shared_ptr<class AudioFile> file, std::int64_t start, std::uint32_t count,
                         Completion completion);
    // Starts rendering scheduled segments; throws when the node's engine is not running.
    void play();
    // Stops rendering and drops every scheduled segment (their completions are not called).
    void stop();
    bool isPlaying() const noexcept { return playing_.load(); }
    // Graph frames rendered since `play`, at the graph rate; absent when not attached or never rendered.
    std::optional<AudioTime> playerTime() const noexcept;
    // Decoded frames waiting in the node's ring.
    std::uint64_t bufferedFrames() const noexcept;

protected:
    std::uint32_t produce(std::uint32_t frames, const AudioTimeStamp& time, BufferList& output) noexcept override;
    bool hasAudioToPlay() const noexcept override;
    void attached(GraphEngine& engine) override;
    void detached() override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> inRender_{false};
    std::atomic<std::int64_t> playedFrames_{0};
};

// A sound file opened for reading: frames and format come from its header.
class AudioFile {
public:
    // Throws `AudioException` for a path that is not a readable regular sound file.
    explicit AudioFile(const std::string& path);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    std::int64_t length() const noexcept { return frames_; }
    double sampleRate() const noexcept { return rate_; }
    std::uint32_t channelCount() const noexcept { return channels_; }
    // Reads up to `frames` interleaved float frames from frame `position`; returns the frames read,
    // or -1 on a decode error.
    std::int64_t read(std::int64_t position, float* interleaved, std::int64_t frames) noexcept;

private:
    std::mutex mutex_;
    void* handle_ = nullptr;
    std::int64_t frames_ = 0;
    double rate_ = 0;
    std::uint32_t channels_ = 0;
};

class MixerNode {
public:
    void setOutputVolume(float volume) noexcept;
    float outputVolume() const noexcept { return outputVolume_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> outputVolume_{1.0F};
};

class GraphEngine {
public:
    GraphEngine();
    ~GraphEngine();
    GraphEngine(const GraphEngine&) = delete;
    GraphEngine& operator=(const GraphEngine&) = delete;

    // Switches to manual rendering in `format` (float, non-interleaved) with at most
    // `maximumFrames` frames a render; throws for another format or 0 frames, or while running.
    void enableManualRendering(const AudioFormat& format, std::uint32_t maximumFrames);
    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t maximumFrames() const noexcept { return maximumFrames_; }

    // Throws before manual rendering was enabled.
    void start();
    void stop();
    bool isRunning() const noexcept { return running_.load(); }

    MixerNode& mainMixer() noexcept { return mixer_; }

    // Called, on the thread of a node's owner, when a node has new audio to play
    // (GraphNode::wakeOutput); the owner of the output wakes it there.
    void setWakeHandler(std::function<void()> handler);

    // Throws when the node is attached already (here or elsewhere).
    void attach(std::shared_ptr<GraphNode> node);
    // Throws for a node not attached here, or one connected already.
    void connectToMainMixer(const std::shared_ptr<GraphNode>& node);
    void disconnect(const std::shared_ptr<GraphNode>& node);
    // Disconnects and detaches; throws for a node not attached here.
    void detach(const std::shared_ptr<GraphNode>& node);
    std::size_t attachedCount() const noexcept { return nodes_.size(); }

    // Real time: mixes `frames` frames into `output` (one buffer a channel, each at
    // least `frames` floats). Fails for more than `maximumFrames` frames, a short
    // buffer list, or when not running.
    ManualRenderingStatus render(std::uint32_t frames, BufferList* output, OSStatus& error) noexcept;
    // Graph frames rendered since the start.
    std::int64_t sampleTime() const noexcept { return sampleTime_.load(); }
    // Real time, after `render`: whether a node still had audio to play.
    bool hadAudioToPlay() const noexcept { return hadAudioToPlay_.load(std::memory_order_relaxed); }

private:
    struct Plan;
    void publish();

    AudioFormat format_;
    std::uint32_t maximumFrames_ = 0;
    std::atomic<bool> running_{false};
    MixerNode mixer_;
    std::vector<std::shared_ptr<GraphNode>> nodes_;
    std::vector<std::shared_ptr<GraphNode::Render>> renders_;
    std::unique_ptr<Plan> current_;
    std::atomic<Plan*> published_{nullptr};
    std::atomic<Plan*> inUse_{nullptr};
    std::atomic<std::int64_t> sampleTime_{0};
    std::atomic<bool> hadAudioToPlay_{false};
    std::shared_ptr<GraphWake> wake_;
};

}  // namespace lumora::platform::audio
