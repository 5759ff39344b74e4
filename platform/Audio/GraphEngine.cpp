/*
 * Mixes attached nodes into caller-supplied float buffers, one render call at a time. Control
 * calls build a `Plan` of connected nodes with their converters and scratch memory and publish it
 * through an atomic pointer; `render` picks the plan up without a lock, runs its nodes, sums the
 * results and applies the volumes. A player adds a thread of its own, which decodes files into a
 * ring that the render thread empties. Manual rendering must be enabled first, then nodes
 * attached, then connected. Graph changes have no lock among themselves, so they must come from
 * one thread at a time.
 */
#include "Audio/GraphEngine.h"

#include <semaphore.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "Audio/AudioException.h"
#include "Audio/ConverterService.h"

namespace lumora::platform::audio {

namespace {

[[noreturn]] void refuse(const char* name, std::string reason) { throw AudioException(name, std::move(reason)); }

// NaN fails the comparison and becomes 0, so the volume setters never store it.
float clampUnit(float value) noexcept { return value > 0 ? std::min(value, 1.0F) : 0.0F; }

bool isGraphFormat(const AudioFormat& format) {
    return format.commonFormat() == CommonFormat::float32 && !format.isInterleaved() && format.channelCount() > 0 &&
           format.sampleRate() > 0;
}

}  // namespace

// What an engine's nodes wake its output through; kept by the nodes while attached.
struct GraphWake {
    // Held while the handler runs: once `setWakeHandler` returns, the old handler is not running
    // and will not be called again. For the same reason a handler must not call `setWakeHandler`
    // or wake a node of its engine, which would lock this mutex twice.
    std::mutex mutex;
    std::function<void()> handler;
};

// What the render thread needs of one connected node: its conversion to the
// graph format and the scratch memory for it, all made when the node is connected.
struct GraphNode::Render {
    std::shared_ptr<GraphNode> node;
    std::unique_ptr<Converter> converter;
    std::shared_ptr<PCMBuffer> input;   // node format
    std::shared_ptr<PCMBuffer> output;  // graph format
    AudioTimeStamp stamp;

    Render(std::shared_ptr<GraphNode> n, const AudioFormat& graph, std::uint32_t maximumFrames) : node(std::move(n)) {
        output = PCMBuffer::make(graph, maximumFrames);
        const auto& format = node->format();
        // A node already in the graph format writes straight into `output` and needs no converter.
        // `connectToMainMixer` checks `output` for null in this case.
        if (format == graph) return;
        if (Converter::make(format.streamDescription(), graph.streamDescription(), converter) != kNoErr || !converter)
            refuse("com.lumora.audio.graph", "cannot convert " + format.debugDescription() + " to " + graph.debugDescription());
        const double ratio = format.sampleRate() / graph.sampleRate();
        // Sized for the input that one full render needs, plus 64 frames of slack. With 512 graph
        // frames at 48000 and a node at 44100, 512 * 0.91875 = 470.4 gives 471 + 64 = 535 frames.
        input = PCMBuffer::make(format, static_cast<std::uint32_t>(std::ceil(maximumFrames * ratio)) + 64);
        if (!input || !output) refuse("com.lumora.audio.graph", "no memory for node conversion");
    }

    static OSStatus pull(Converter&, std::uint32_t& frames, BufferList& data, void* context) {
        auto& self = *static_cast<Render*>(context);
        // The converter asks for whole chunks whatever the render size, so the request is cut to
        // what `input` can hold. Input beyond the current render stays staged in the converter,
        // which means a node can be asked for frames ahead of the graph's time.
        frames = std::min(frames, self.input->frameCapacity());
        self.input->setFrameLength(frames);
        frames = self.node->produce(frames, self.stamp, *self.input->mutableBufferList());
        self.input->setFrameLength(frames);
        const BufferList& source = *self.input->bufferList();
        for (std::uint32_t i = 0; i < std::min(data.numberBuffers, source.numberBuffers); ++i) data[i] = source[i];
        return kNoErr;
    }

    // Fills `output` with `frames` graph frames; whatever the node could not give is silence.
    void run(std::uint32_t frames, const AudioTimeStamp& time) noexcept {
        stamp = time;
        output->setFrameLength(frames);
        BufferList& list = *output->mutableBufferList();
        std::uint32_t made = 0;
        if (converter) {
            made = frames;
            // Only `made` is used from the result: it comes back as the frames really produced,
            // zero on a refusal. `fill` also cuts the byte sizes to that amount, so the full
            // length is set again before the rest is filled with silence.
            converter->fill(&Render::pull, this, made, list);
            output->setFrameLength(frames);
        } else {
            made = node->produce(frames, time, list);
        }
        for (std::uint32_t c = 0; c < list.numberBuffers; ++c) {
            float* samples = static_cast<float*>(list[c].data);
            std::fill(samples + std::min(made, frames), samples + frames, 0.0F);
        }
    }
};

GraphNode::GraphNode(AudioFormat format) : format_(std::move(format)) {}
GraphNode::~GraphNode() = default;

void GraphNode::wakeOutput() noexcept {
    std::shared_ptr<GraphWake> wake;
    {
        std::lock_guard lock(wakeMutex_);
        // Copying the pointer keeps the `GraphWake` alive even if `detach` resets `wake_`
        // meanwhile, and lets `wakeMutex_` go before the handler runs, so the two locks are not
        // held together.
        wake = wake_;
    }
    if (!wake) return;
    std::lock_guard lock(wake->mutex);
    if (wake->handler) wake->handler();
}

void GraphNode::setVolume(float volume) noexcept { volume_.store(clampUnit(volume), std::memory_order_relaxed); }

AudioTime GraphNode::lastRenderTime() const noexcept {
    const auto sample = lastRenderSample_.load();
    if (sample < 0) return {};
    return AudioTime{.sampleTime = sample, .sampleTimeValid = true, .sampleRate = lastRenderRate_.load()};
}

// MARK: source node

SourceNode::SourceNode(const AudioFormat& format, RenderBlock block, PendingBlock pending)
    : GraphNode(format), block_(std::move(block)), pending_(std::move(pending)) {
    const auto& d = format.streamDescription();
    if (d.formatID != kFormatLinearPCM || format.channelCount() == 0 || format.sampleRate() <= 0 || d.bytesPerFrame == 0 ||
        format.commonFormat() == CommonFormat::other)
        refuse("com.lumora.audio.node", "unsupported source format " + format.debugDescription());
    if (!block_) refuse("com.lumora.audio.node", "source node without render block");
}

std::uint32_t SourceNode::produce(std::uint32_t frames, const AudioTimeStamp& time, BufferList& output) noexcept {
    bool silence = false;
    // A failing block is treated like one that reports silence: its buffers are zeroed and the
    // full frame count is still returned, so a source never runs short.
    if (block_(silence, time, frames, output) != kNoErr || silence) {
        for (std::uint32_t i = 0; i < output.numberBuffers; ++i)
            if (output[i].data) std::memset(output[i].data, 0, output[i].dataByteSize);
    }
    return frames;
}

// MARK: sound file

AudioFile::AudioFile(const std::string& path) {
    struct stat info {};
    // A FIFO or device would block the reader; only regular files are sound files here.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) refuse("com.lumora.audio.file", "not a regular file: " + path);
    SF_INFO format{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (!file) refuse("com.lumora.audio.file", sf_strerror(nullptr));
    if (format.channels <= 0 || format.samplerate <= 0 || format.frames < 0) {
        sf_close(file);
        refuse("com.lumora.audio.file", "no audio in " + path);
    }
    handle_ = file;
    frames_ = format.frames;
    rate_ = format.samplerate;
    channels_ = static_cast<std::uint32_t>(format.channels);
}

AudioFile::~AudioFile() { sf_close(static_cast<SNDFILE*>(handle_)); }

std::int64_t AudioFile::read(std::int64_t position, float* interleaved, std::int64_t frames) noexcept {
    // The handle has a single read position, so seek and read must happen as one step when
    // segments or players share a file.
    std::lock_guard lock(mutex_);
    auto* file = static_cast<SNDFILE*>(handle_);
    if (position < 0 || position >= frames_) return 0;
    if (sf_seek(file, position, SEEK_SET) < 0) return -1;
    const auto got = sf_readf_float(file, interleaved, std::min(frames, frames_ - position));
    // Frames that did arrive are returned even if an error followed; -1 is kept for an error with
    // nothing read, and 0 means a position outside the file or an early end.
    if (got <= 0 && sf_error(file) != SF_ERR_NO_ERROR) return -1;
    return got;
}

// MARK: player node

// The player's ring (interleaved graph frames) and the thread that decodes
// scheduled segments into it and calls their completions.
struct PlayerNode::Decoder {
    struct Segment {
        std::shared_ptr<AudioFile> file;
        std::int64_t next = 0;
        std::int64_t end = 0;
        Completion completion;
        bool decoded = false;
        bool failed = false;
        std::uint64_t ringEnd = 0;  // write position just past its last frame, once decoded
    };

    const std::uint32_t channels;
    const double rate;
    const std::uint64_t capacity;  // frames
    std::vector<float> ring;
    // Running frame counts, not ring positions: they grow past `capacity`, and the remainder gives
    // the slot, so with a capacity of 48000 frame 48010 lies in slot 10. `written` is advanced by
    // the decoder thread and `read` by the render thread; their difference is the frames buffered.
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};

    std::mutex mutex;
    std::deque<Segment> segments;
    std::atomic<std::size_t> segmentCount{0};  // mirrors segments.size(), for the render thread
    std::unique_ptr<Converter> converter;
    AudioFile* converterFile = nullptr;
    std::vector<float> fileFrames;
    std::vector<float> converted;
    Segment* feeding = nullptr;

    sem_t wake{};
    std::atomic<bool> quit{false};
    std::thread thread;

    Decoder(std::uint32_t channelCount, double sampleRate, std::uint32_t maximumFrames)
        : channels(channelCount),
          rate(sampleRate),
          capacity(std::max<std::uint64_t>(4ULL * maximumFrames, static_cast<std::uint64_t>(sampleRate))) {
        ring.assign(capacity * channels, 0.0F);
        converted.resize(1024ULL * channels);
        sem_init(&wake, 0, 0);
        thread = std::thread([this] { loop(); });
    }

    ~Decoder() {
        // `quit` must be set before the post, so the woken loop sees it. Joining here also means
        // that a completion, which runs on that thread, must not destroy the decoder.
        quit.store(true);
        sem_post(&wake);
        thread.join();
        sem_destroy(&wake);
    }

    void signal() noexcept { sem_post(&wake); }

    // Under the lock, with no render in the ring.
    void reset() {
        // Pending segments are dropped without calling their completions. Dropping the converter
        // too keeps the old stream's resampler memory out of the next one.
        segments.clear();
        segmentCount.store(0);
        converter.reset();
        converterFile = nullptr;
        written.store(0);
        read.store(0);
    }

    static OSStatus feed(Converter&, std::uint32_t& frames, BufferList& data, void* context) {
        auto& self = *static_cast<Decoder*>(context);
        Segment* s = self.feeding;
        const auto fileChannels = s->file->channelCount();
        const auto want = std::min<std::int64_t>({frames, s->end - s->next, 1024});
        if (want <= 0) {
            frames = 0;
            return kConverterInputExhausted;
        }
        self.fileFrames.resize(static_cast<std::size_t>(want) * fileChannels);
        const auto got = s->file->read(s->next, self.fileFrames.data(), want);
        if (got <= 0) {
            // A decode error (or a file shorter than its header said) ends the segment here.
            s->failed = s->failed || got < 0;
            s->end = s->next;
            frames = 0;
            return kConverterInputExhausted;
        }
        s->next += got;
        frames = static_cast<std::uint32_t>(got);
        data[0] = {fileChannels, static_cast<std::uint32_t>(got * fileChannels * sizeof(float)), self.fileFrames.data()};
        return kNoErr;
    }

    bool ensureConverter(AudioFile& file) {
        // Consecutive segments of one file keep the converter, so resampling runs on across the
        // seam; a change of file starts with fresh memory.
        if (converter && converterFile == &file) return true;
        const AudioFormat from(CommonFormat::float32, file.sampleRate(), file.channelCount(), true);
        const AudioFormat to(CommonFormat::float32, rate, channels, true);
        converter.reset();
        converterFile = nullptr;
        if (Converter::make(from.streamDescription(), to.streamDescription(), converter) != kNoErr || !converter) return false;
        converterFile = &file;
        return true;
    }

    using Due = std::vector<std::function<void()>>;

    // Decodes into the ring's free space; returns the completions now due.
    Due work() {
        Due due;
        // Held for the whole decoding pass, so `scheduleSegment` and `stop` wait for it; the
        // render thread never takes this lock.
        std::lock_guard lock(mutex);
        for (auto& s : segments) {
            if (s.decoded) continue;
            if (!ensureConverter(*s.file)) {
                s.decoded = true;
                s.failed = true;
                s.ringEnd = written.load();
                continue;
            }
            while (true) {
                const auto free = capacity - (written.load() - read.load());
                // The ring is full. Each render of a playing node frees what it read and signals,
                // and the next pass goes on with this segment where `next` stopped.
                if (free == 0) return collect(due);
                std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(free, 1024));
                AudioBuffer buffer{channels, frames * channels * static_cast<std::uint32_t>(sizeof(float)), converted.data()};
                BufferList out{1, &buffer};
                feeding = &s;
                converter->fill(&Decoder::feed, this, frames, out);
                feeding = nullptr;
                auto position = written.load();
                for (std::uint32_t f = 0; f < frames; ++f, ++position)
                    std::copy_n(converted.data() + static_cast<std::size_t>(f) * channels, channels,
                                ring.data() + (position % capacity) * channels);
                // Stored only after the samples are in place, because the render thread may read
                // up to `written` at once.
                written.store(position);
                // Nothing more came out: the segment's input is used up (or failed to decode).
                if (frames == 0) {
                    s.decoded = true;
                    s.ringEnd = position;
                    break;
                }
            }
        }
        return collect(due);
    }

    Due& collect(Due& due) {
        const auto consumed = read.load();
        // Segments leave strictly in order, each once its last frame has been read. One of 1000
        // frames written from 5000 has `ringEnd` 6000 and is due when `read` reaches 6000.
        // Completions are moved out so that they can be called without the lock.
        while (!segments.empty() && segments.front().decoded && consumed >= segments.front().ringEnd) {
            if (auto& s = segments.front(); s.completion)
                due.push_back([completion = std::move(s.completion), failed = s.failed] { completion(failed); });
            segments.pop_front();
        }
        segmentCount.store(segments.size());
        return due;
    }

    void loop() {
        while (!quit.load()) {
            while (sem_wait(&wake) != 0 && errno == EINTR) {
            }
            if (quit.load()) break;
            // `work` has released the mutex by now, so a completion may schedule the next segment
            // on the same player.
            for (auto& completion : work()) completion();
        }
    }
};

PlayerNode::PlayerNode() : GraphNode(AudioFormat{}) {}
PlayerNode::~PlayerNode() = default;

void PlayerNode::attached(GraphEngine& engine) {
    // The player takes the graph's format, so its `Render` needs no converter and `produce` can
    // write ring frames straight to the output.
    format_ = engine.format();
    decoder_ = std::make_unique<Decoder>(format_.channelCount(), format_.sampleRate(), engine.maximumFrames());
}

void PlayerNode::detached() {
    stop();
    decoder_.reset();
}

void PlayerNode::scheduleSegment(std::shared_ptr<AudioFile> file, std::int64_t start, std::uint32_t count,
                                 Completion completion) {
    if (!engine() || !decoder_) refuse("com.lumora.audio.player", "player node is not attached to an engine");
    if (!file) refuse("com.lumora.audio.player", "no file to schedule");
    // Requests are cut down to the file: start 900 and count 500 in a file of 1000 frames plays
    // 900 to 999. A range left empty still gets its completion called.
    start = std::clamp<std::int64_t>(start, 0, file->length());
    const auto end = std::min<std::int64_t>(file->length(), start + count);
    {
        std::lock_guard lock(decoder_->mutex);
        decoder_->segments.push_back({std::move(file), start, end, std::move(completion)});
        decoder_->segmentCount.store(decoder_->segments.size());
    }
    decoder_->signal();
    if (playing_.load()) wakeOutput();
}

void PlayerNode::play() {
    if (!engine() || !engine()->isRunning()) refuse("com.lumora.audio.player", "player started without a running engine");
    playing_.store(true);
    decoder_->signal();
    wakeOutput();
}

void PlayerNode::stop() {
    // The flag goes first. `produce` raises `inRender_` before it reads `playing_`, so either it
    // sees false and leaves the ring alone, or this method sees it inside and waits. Reversing
    // either order would let `reset` clear the counters during a copy.
    playing_.store(false);
    // The ring is the render thread's while it renders this node: wait for it to leave.
    while (inRender_.load()) std::this_thread::yield();
    if (decoder_) {
        std::lock_guard lock(decoder_->mutex);
        decoder_->reset();
    }
    playedFrames_.store(0);
}

std::optional<AudioTime> PlayerNode::playerTime() const noexcept {
    if (!engine() || !lastRenderTime().sampleTimeValid) return std::nullopt;
    return AudioTime{.sampleTime = playedFrames_.load(), .sampleTimeValid = true, .sampleRate = format_.sampleRate()};
}

std::uint64_t PlayerNode::bufferedFrames() const noexcept {
    return decoder_ ? decoder_->written.load() - decoder_->read.load() : 0;
}

bool PlayerNode::hasAudioToPlay() const noexcept {
    // A segment stays listed until its last frame has been rendered.
    return playing_.load() && decoder_ && decoder_->segmentCount.load() > 0;
}

std::uint32_t PlayerNode::produce(std::uint32_t frames, const AudioTimeStamp&, BufferList& output) noexcept {
    inRender_.store(true);
    std::uint32_t n = 0;
    auto* d = decoder_.get();
    if (d && playing_.load()) {
        const auto read = d->read.load();
        // Takes what is buffered, at most `frames`. With 300 buffered and 512 asked, 300 are
        // copied and `Render::run` fills the other 212 with silence.
        n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, d->written.load() - read));
        const auto channels = std::min<std::uint32_t>(d->channels, output.numberBuffers);
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto* samples = static_cast<float*>(output[c].data);
            for (std::uint32_t f = 0; f < n; ++f) samples[f] = d->ring[((read + f) % d->capacity) * d->channels + c];
        }
        d->read.store(read + n);
        // Counts the frames asked for, not the ones copied, so the player's time moves on through
        // gaps.
        playedFrames_.fetch_add(frames);
        d->signal();
    }
    inRender_.store(false);
    return n;
}

// MARK: mixer and engine

void MixerNode::setOutputVolume(float volume) noexcept { outputVolume_.store(clampUnit(volume), std::memory_order_relaxed); }

struct GraphEngine::Plan {
    // Not changed once published; an edit of the graph builds a new plan. Ownership of the renders
    // is shared, so a disconnected node's scratch memory lives until the old plan is destroyed.
    std::vector<std::shared_ptr<GraphNode::Render>> renders;
};

GraphEngine::GraphEngine() : current_(std::make_unique<Plan>()), wake_(std::make_shared<GraphWake>()) {
    // Even an empty graph has a plan, so `render` never meets a null pointer, and null in `inUse_`
    // can mean that no plan is being read.
    published_.store(current_.get());
}

void GraphEngine::setWakeHandler(std::function<void()> handler) {
    std::lock_guard lock(wake_->mutex);
    wake_->handler = std::move(handler);
}

GraphEngine::~GraphEngine() {
    stop();
    for (auto& node : std::vector(nodes_)) detach(node);
}

void GraphEngine::enableManualRendering(const AudioFormat& format, std::uint32_t maximumFrames) {
    if (running_.load()) refuse("com.lumora.audio.engine", "manual rendering cannot change while running");
    if (!isGraphFormat(format)) refuse("com.lumora.audio.engine", "unsupported graph format " + format.debugDescription());
    if (maximumFrames == 0) refuse("com.lumora.audio.engine", "maximum frames must be positive");
    if (!nodes_.empty()) refuse("com.lumora.audio.engine", "manual rendering cannot change with nodes attached");
    format_ = format;
    maximumFrames_ = maximumFrames;
}

void GraphEngine::start() {
    if (maximumFrames_ == 0) refuse("com.lumora.audio.engine", "manual rendering is not enabled");
    running_.store(true);
}

void GraphEngine::stop() { running_.store(false); }

void GraphEngine::attach(std::shared_ptr<GraphNode> node) {
    if (!node) refuse("com.lumora.audio.engine", "no node");
    if (node->engine_) refuse("com.lumora.audio.engine", "node is already attached");
    if (maximumFrames_ == 0) refuse("com.lumora.audio.engine", "manual rendering is not enabled");
    node->engine_ = this;
    {
        std::lock_guard lock(node->wakeMutex_);
        node->wake_ = wake_;
    }
    node->attached(*this);
    nodes_.push_back(std::move(node));
}

void GraphEngine::connectToMainMixer(const std::shared_ptr<GraphNode>& node) {
    if (!node || node->engine_ != this) refuse("com.lumora.audio.engine", "node is not attached to this engine");
    if (node->connected_) refuse("com.lumora.audio.engine", "node is connected already");
    // Conversion and memory are set up before anything changes, so a refusal leaves the graph as
    // it was.
    auto render = std::make_shared<GraphNode::Render>(node, format_, maximumFrames_);
    if (!render->output) refuse("com.lumora.audio.engine", "no memory for node output");
    renders_.push_back(std::move(render));
    node->connected_ = true;
    publish();
}

void GraphEngine::disconnect(const std::shared_ptr<GraphNode>& node) {
    if (!node || node->engine_ != this || !node->connected_) return;
    // The old plan still holds the render; `publish` returns only after the render thread has left
    // that plan, so the node can then be taken apart.
    std::erase_if(renders_, [&](const auto& r) { return r->node == node; });
    node->connected_ = false;
    publish();
}

void GraphEngine::detach(const std::shared_ptr<GraphNode>& node) {
    if (!node || node->engine_ != this) refuse("com.lumora.audio.engine", "node is not attached to this engine");
    // Must come before `detached`, which frees a player's decoder: after it no render reaches the
    // node.
    disconnect(node);
    node->detached();
    {
        std::lock_guard lock(node->wakeMutex_);
        node->wake_.reset();
    }
    node->engine_ = nullptr;
    node->lastRenderSample_.store(-1);
    std::erase(nodes_, node);
}

void GraphEngine::publish() {
    auto next = std::make_unique<Plan>();
    next->renders = renders_;
    auto previous = std::move(current_);
    current_ = std::move(next);
    // Publish first, then wait. The wait spins while a render uses the old plan, so a graph change
    // made from inside a render callback would never return.
    published_.store(current_.get());
    // The render thread announces the plan it reads; the old one lives until it has let go.
    while (inUse_.load() == previous.get()) std::this_thread::yield();
}

ManualRenderingStatus GraphEngine::render(std::uint32_t frames, BufferList* output, OSStatus& error) noexcept {
    error = kNoErr;
    if (!running_.load()) return ManualRenderingStatus::error;
    const auto channels = format_.channelCount();
    if (!output || frames > maximumFrames_ || output->numberBuffers < channels) {
        error = kParamErr;
        return ManualRenderingStatus::error;
    }
    for (std::uint32_t c = 0; c < channels; ++c)
        if (!(*output)[c].data || (*output)[c].dataByteSize < frames * sizeof(float)) {
            error = kParamErr;
            return ManualRenderingStatus::error;
        }

    Plan* plan = nullptr;
    // Announcing a plan and then checking that it is still the published one closes the gap
    // between the two steps. If `publish` swaps A for B after A was loaded, the check fails and
    // the loop takes B; if the swap comes after the check, `publish` finds A in `inUse_` and
    // waits.
    do {
        plan = published_.load();
        inUse_.store(plan);
    } while (published_.load() != plan);

    const auto now = sampleTime_.load();
    AudioTimeStamp stamp;
    stamp.sampleTime = static_cast<double>(now);
    stamp.hostTime = hostTimeNow();
    stamp.flags = kTimeStampSampleTimeValid | kTimeStampHostTimeValid;
    for (std::uint32_t c = 0; c < channels; ++c) std::fill_n(static_cast<float*>((*output)[c].data), frames, 0.0F);
    bool toPlay = false;
    for (auto& render : plan->renders) {
        // The rate goes before the sample, so `lastRenderTime`, which reads the sample first,
        // finds a rate once the sample is valid.
        render->node->lastRenderRate_.store(format_.sampleRate());
        render->node->lastRenderSample_.store(now);
        render->run(frames, stamp);
        toPlay = toPlay || render->node->hasAudioToPlay();
        const float gain = render->node->volume();
        const BufferList& rendered = *render->output->bufferList();
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto* mix = static_cast<float*>((*output)[c].data);
            const auto* samples = static_cast<const float*>(rendered[c].data);
            for (std::uint32_t f = 0; f < frames; ++f) mix[f] += gain * samples[f];
        }
    }
    // From here on the plan may be destroyed, so nothing below may touch `plan` or its renders.
    inUse_.store(nullptr);
    hadAudioToPlay_.store(toPlay, std::memory_order_relaxed);

    // A non-finite sample from any node would survive every gain (NaN × 0 is NaN): it becomes silence.
    const float volume = mixer_.outputVolume();
    for (std::uint32_t c = 0; c < channels; ++c) {
        auto* mix = static_cast<float*>((*output)[c].data);
        for (std::uint32_t f = 0; f < frames; ++f) {
            const float v = mix[f] * volume;
            mix[f] = std::isfinite(v) ? v : 0.0F;
        }
        (*output)[c].dataByteSize = frames * sizeof(float);
    }
    // Only a successful render moves the clock, so a refused call leaves no gap in sample time.
    sampleTime_.fetch_add(frames);
    return ManualRenderingStatus::success;
}

}  // namespace lumora::platform::audio
