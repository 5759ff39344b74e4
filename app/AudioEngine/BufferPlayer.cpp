/*
 * Streams float samples pushed by callers to the audio output through a ring buffer. Enqueued
 * chunks wait in Queue under a lock, the shared playback thread pumps them into the ring, and the
 * render block copies them out without locking. Rendering asks for refills by waking that thread,
 * and the pump reports the end of playback once queue and ring are both empty. Interrupting and
 * flushing clear the waiting chunks at once but leave the ring to the render side, which alone
 * discards from it. Until that has happened the pump holds new samples back, so they are not
 * dropped with the old ones.
 */
#include "AudioEngine/BufferPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Audio/GraphEngine.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "AudioUtils/Precondition.h"
#include "VMRingBuffer/VMRingBuffer.h"

namespace lumora::audioengine {

using platform::audio::AudioFormat;
using platform::audio::BufferList;
using Ring = vmringbuffer::VMRingBuffer<float>;

const char* toString(PlaybackState state) noexcept {
    switch (state) {
        case PlaybackState::idle: return "idle";
        case PlaybackState::playing: return "playing";
        case PlaybackState::finished: return "finished";
        case PlaybackState::interrupted: return "interrupted";
    }
    return "idle";
}

namespace {

// The one thread that refills every streaming player's ring, made on first use.
struct PlaybackThread {
    // Null when the thread could not be started; error then says why, and each player logs it.
    std::shared_ptr<audioutils::AudioThread> thread;
    std::string error;
};

const PlaybackThread& playbackThread() {
    // A function-local static is initialised once even when several players are constructed at the
    // same time. A failed start is kept too and not tried again.
    static const PlaybackThread shared = [] {
        try {
            return PlaybackThread{std::make_shared<audioutils::AudioThread>("audio.playback"), {}};
        } catch (const audioutils::AudioError& failure) {
            return PlaybackThread{nullptr, audioenginecore::LogValue::error(failure)};
        }
    }();
    return shared;
}

// Interleaved stereo has 2 samples per frame. Planar audio counts 1, because only channel 0 passes
// through the ring.
std::int64_t samplesPerFrameOf(const AudioFormat& format) {
    return format.isInterleaved() ? std::max<std::int64_t>(1, format.channelCount()) : 1;
}

// Sizes the ring in samples, for at least 10 ms. Half a second of interleaved stereo at 48000 Hz
// is 24000 frames, so 48000 samples before the upper cap.
std::int64_t ringCapacityFor(double bufferSeconds, double sampleRate, std::int64_t samplesPerFrame) {
    const double frames = std::round(std::max(bufferSeconds, 0.01) * sampleRate);
    // Checked before the cast, since converting an out-of-range double to an integer is undefined.
    // NaN fails the test as well.
    LUMORA_AUDIO_PRECONDITION(frames >= 0 && frames < 9.0e18, "player ring size overflows");
    std::int64_t samples = 0;
    LUMORA_AUDIO_PRECONDITION(!__builtin_mul_overflow(static_cast<std::int64_t>(frames), samplesPerFrame, &samples),
                              "player ring size overflows");
    // A very low rate could round to zero frames, so the ring is asked to hold at least one.
    return std::min(std::max(samples, samplesPerFrame), BufferPlayer::maximumRingSamples);
}

}  // namespace

// What the render block, the pump and the player share: the ring and the atomics.
struct BufferPlayer::Renderer {
    Ring samples;
    const std::int64_t samplesPerFrame;
    // Length of a fade in samples, 10 ms: 480 frames at 48000 Hz, which is 960 samples for
    // interleaved stereo.
    const std::int64_t fadeSamples;
    std::atomic<float> volume{1.0F};
    std::atomic<std::int64_t> fadeLeft{0};  // > 0 fading out, < 0 fading in
    // Counts samples taken from the ring, not the silence that fills gaps.
    std::atomic<std::int64_t> renderedSamples{0};
    // Set by render when the ring runs low and cleared when samples arrive, so one shortage does
    // not wake the thread on each render.
    std::atomic<bool> refillWanted{false};
    // Render has found the ring empty since the last refill. The pump needs this before it reports
    // an end.
    std::atomic<bool> drained{false};
    // Other threads ask for a flush through this flag, because discarding belongs to the ring's
    // reader, the render thread.
    std::atomic<bool> flushWanted{false};
    audioutils::AudioThread* thread;

    Renderer(std::int64_t capacity, std::int64_t perFrame, double sampleRate, audioutils::AudioThread* playback)
        : samples(capacity), samplesPerFrame(perFrame),
          fadeSamples(perFrame * static_cast<std::int64_t>(sampleRate * 0.01)), thread(playback) {}

    // Real time: no lock, no allocation.
    void render(std::uint32_t frameCount, BufferList& output, bool& isSilence) noexcept {
        auto& reader = samples.reader();
        // The exchange takes the request exactly once. Both flags are cleared so that the now
        // empty ring triggers a new wake below, and the next samples fade in from silence.
        if (flushWanted.exchange(false)) {
            reader.discardAll();
            drained.store(false, std::memory_order_release);
            refillWanted.store(false, std::memory_order_release);
            fadeLeft.store(-fadeSamples, std::memory_order_release);
        }
        const std::int64_t frameSamples = static_cast<std::int64_t>(frameCount) * samplesPerFrame;
        std::int64_t n = 0;
        float* first = output.numberBuffers > 0 ? static_cast<float*>(output[0].data) : nullptr;
        // The smaller of what was asked for and what the buffer can hold, so a short buffer is not
        // overrun. The byte size is divided by 4 to count floats.
        std::int64_t firstSize = first ? std::min<std::int64_t>(frameSamples, output[0].dataByteSize / 4) : 0;
        if (first) {
            const std::int64_t wanted = firstSize;
            const std::int64_t f = fadeLeft.load(std::memory_order_acquire);
            // A fade-out reads no further than its own end: with 960 samples left and 1024 wanted,
            // 960 are read and the other 64 become silence.
            const std::int64_t limit = f > 0 ? std::min(f, wanted) : wanted;
            n = reader.read([&](std::span<const float> view) {
                const auto count = std::min<std::int64_t>(limit, static_cast<std::int64_t>(view.size()));
                if (count > 0) std::memcpy(first, view.data(), static_cast<std::size_t>(count) * sizeof(float));
                return count;
            });
            reader.advance(n);
            renderedSamples.fetch_add(n, std::memory_order_relaxed);
            if (n >= 1) {
                const float gain = volume.load(std::memory_order_relaxed);
                // Unity gain skips the multiplication.
                if (gain != 1.0F)
                    for (std::int64_t i = 0; i < n; ++i) first[i] *= gain;
                // A fade length of zero, possible at very low rates, would divide by zero below.
                if (f != 0 && fadeSamples >= 1) {
                    const double step = 1.0 / static_cast<double>(fadeSamples);
                    const bool out = f > 0;
                    const std::int64_t span = std::min(out ? f : -f, n);
                    // The level follows from how far the fade has come, so it continues smoothly
                    // over several renders. With a fade of 960, f = 480 starts at 0.5 and falls,
                    // while f = -480 starts at 0.5 and rises.
                    double level = out ? static_cast<double>(f) * step : static_cast<double>(fadeSamples + f) * step;
                    for (std::int64_t i = 0; i < span; ++i) {
                        first[i] *= static_cast<float>(std::clamp(level, 0.0, 1.0));
                        level += out ? -step : step;
                    }
                }
            }
            if (f > 0) {
                // Ends when the fade has run its length, or when the ring ran dry before that and
                // nothing is left to fade.
                if (n < std::min(f, wanted) || f - n == 0) {
                    // The fade-out is over: the rest of the interrupted stream is dropped.
                    reader.discardAll();
                    drained.store(false, std::memory_order_release);
                    refillWanted.store(false, std::memory_order_release);
                    fadeLeft.store(0, std::memory_order_release);
                } else {
                    // 960 left and 512 played leaves 448 for the next render.
                    fadeLeft.store(f - n, std::memory_order_release);
                }
            } else {
                // A fade-in counts up to zero: -960 after 512 samples becomes -448, and reaching
                // or passing zero stores 0. With f already 0 nothing is stored.
                const std::int64_t t = f + n;
                if (t < 1) {
                    if (t != f) fadeLeft.store(t, std::memory_order_release);
                } else if (f != 0) {
                    fadeLeft.store(0, std::memory_order_release);
                }
            }
        }
        // When the ring holds too little, the rest of the buffer must be zeroed or it would play
        // whatever was in it.
        if (first && firstSize > n) std::memset(first + n, 0, static_cast<std::size_t>(firstSize - n) * sizeof(float));
        // The ring feeds the first buffer only, so the remaining buffers are silent.
        for (std::uint32_t b = 1; b < output.numberBuffers; ++b) {
            if (!output[b].data) continue;
            const auto size = std::min<std::int64_t>(frameSamples, output[b].dataByteSize / 4);
            std::memset(output[b].data, 0, static_cast<std::size_t>(size) * sizeof(float));
        }
        isSilence = n == 0;

        const std::int64_t available = reader.available();
        // A refill is requested at half full, which leaves the other half to play while the thread
        // wakes.
        const std::int64_t threshold = std::max(samples.capacity() / 2, samplesPerFrame);
        if (available > threshold) return;
        // The short circuit leaves drained untouched while samples remain.
        const bool wasDrained = available == 0 && drained.exchange(true);
        const bool wasWanted = refillWanted.exchange(true);
        // Wakes on the first request and once more when the ring first runs empty, because the
        // pump must then check for the end. Further renders of an empty ring wake nothing.
        if (thread && (!wasWanted || (available == 0 && !wasDrained))) thread->wake();
    }
};

// The pending chunks and the pump that moves them into the ring.
struct BufferPlayer::Queue {
    std::shared_ptr<Renderer> renderer;
    std::shared_ptr<PlaybackReport<PlaybackState>> playback;
    std::mutex lock;
    // total counts the listed chunks in full, and offset is the part of the front chunk already
    // moved, so total - offset samples are still waiting.
    Pending pending;

    // Samples not yet in the ring, for the render thread (mirrors `pending`, set under the lock).
    std::atomic<std::int64_t> waiting{0};
    // The node on the output, to wake the output when it rests; under the lock.
    std::weak_ptr<platform::audio::GraphNode> node;

    void append(std::vector<float> chunk) {
        if (chunk.empty()) return;
        std::shared_ptr<platform::audio::GraphNode> output;
        {
            std::lock_guard guard(lock);
            pending.total += static_cast<std::int64_t>(chunk.size());
            pending.chunks.push_back(std::move(chunk));
            // The newest chunk always stays; older whole chunks go while the backlog is too long.
            while (pending.total - pending.offset > maximumBacklog && pending.chunks.size() >= 2) {
                // Subtracts the front chunk's full size and resets offset, which described that
                // chunk alone.
                pending.total -= static_cast<std::int64_t>(pending.chunks.front().size());
                pending.offset = 0;
                pending.chunks.pop_front();
            }
            waiting.store(pending.total - pending.offset);
            // Taken under the lock but used after it is released, so waking the output does not
            // hold up the pump.
            output = node.lock();
        }
        // After the samples are counted: the render that sees the wake sees them.
        if (output) output->wakeOutput();
    }

    void clear() {
        std::lock_guard guard(lock);
        pending = Pending{};
        waiting.store(0);
    }

    void setNode(const std::shared_ptr<platform::audio::GraphNode>& output) {
        std::lock_guard guard(lock);
        node = output;
    }

    // Real time: audio waits in the queue or the ring, or an interrupted stream is still fading out.
    bool hasAudioToPlay() const noexcept {
        return waiting.load() > 0 || renderer->samples.reader().available() > 0 ||
               renderer->fadeLeft.load(std::memory_order_acquire) > 0;
    }

    // On the playback thread.
    void pump() {
        auto& r = *renderer;
        // The next render will discard the ring in both cases, and samples written now would be
        // lost with it. That render also clears refillWanted, finds the ring empty and wakes this
        // thread again.
        if (r.fadeLeft.load(std::memory_order_acquire) > 0 || r.flushWanted.load(std::memory_order_acquire)) return;
        bool moved = false;
        std::size_t left = 0;
        {
            std::lock_guard guard(lock);
            auto& writer = r.samples.writer();
            std::size_t used = 0;
            while (used < pending.chunks.size()) {
                const auto& chunk = pending.chunks[used];
                const std::int64_t size = static_cast<std::int64_t>(chunk.size());
                // Chunks may be split: with 3000 samples and room for 2000, offset becomes 2000
                // and the loop stops. The last 1000 follow in a later pump.
                const std::int64_t n = std::min(size - pending.offset, writer.freeSpace());
                if (n > 0 && writer.write(chunk.data() + pending.offset, n)) {
                    pending.offset += n;
                    moved = true;
                }
                if (pending.offset < size) break;
                pending.total -= size;
                pending.offset = 0;
                ++used;
            }
            // Chunks moved completely are removed together after the loop, so the indexes stay
            // valid while it runs.
            pending.chunks.erase(pending.chunks.begin(), pending.chunks.begin() + static_cast<std::ptrdiff_t>(used));
            left = pending.chunks.size();
            waiting.store(pending.total - pending.offset);
        }
        if (moved) {
            // Lets the next shortage wake the thread again and withdraws the earlier report of an
            // empty ring.
            r.drained.store(false, std::memory_order_release);
            r.refillWanted.store(false, std::memory_order_release);
        }
        // The end needs an empty queue, a render that saw the ring empty, and a ring that is still
        // empty. A stream that was playing becomes finished; an interrupted one becomes idle.
        if (left == 0 && r.drained.load(std::memory_order_acquire) && r.samples.reader().available() == 0) {
            if (!playback->compareExchange(PlaybackState::playing, PlaybackState::finished))
                playback->compareExchange(PlaybackState::interrupted, PlaybackState::idle);
        }
    }
};

// The engine's request, touched only on the worker; jobs hold it past the player.
struct BufferPlayer::Binding {
    std::optional<audioenginecore::PlaybackRequest> request;
    void setActive(bool active) const {
        if (request && request->onActive) request->onActive(active);
    }
};

BufferPlayer::BufferPlayer(std::string name, AudioFormat format, bool flushesOnResume, PlayerStateBlock<PlaybackState> onState,
                           double bufferSeconds, audioenginecore::AudioWorker& worker)
    : name_(std::move(name)), format_(std::move(format)),
      playback_(std::make_shared<PlaybackReport<PlaybackState>>(PlaybackState::idle, std::move(onState), worker)),
      flushesOnResume_(flushesOnResume), logger_(audioenginecore::loggers::audio()), worker_(&worker),
      binding_(std::make_shared<Binding>()) {
    const auto& thread = playbackThread();
    const auto perFrame = samplesPerFrameOf(format_);
    try {
        // If the ring cannot be made, renderer_ and queue_ stay null. The player still exists but
        // renders silence, and the methods below check for this.
        renderer_ = std::make_shared<Renderer>(ringCapacityFor(bufferSeconds, format_.sampleRate(), perFrame), perFrame,
                                               format_.sampleRate(), thread.thread.get());
    } catch (const vmringbuffer::VMRingBufferFailure& failure) {
        logger_.error([&] { return "player ring failed player=" + name_ + " error=" + std::string(failure.what()); });
    }
    if (renderer_) {
        queue_ = std::make_shared<Queue>();
        queue_->renderer = renderer_;
        queue_->playback = playback_;
    }
    if (!thread.thread) {
        logger_.error([&] { return "playback thread failed error=" + thread.error; });
        return;
    }
    // The drain shares ownership of the queue, so a pump in progress does not depend on the
    // player's lifetime. The returned function is called in the destructor.
    if (queue_) queueRegistration_ = thread.thread->registerDrain([queue = queue_] { queue->pump(); });
}

BufferPlayer::~BufferPlayer() {
    // The binding stays with the jobs that hold it; its request holds the engine and this player weakly.
    if (queueRegistration_) queueRegistration_();
}

void BufferPlayer::enqueue(const float* samples, std::int64_t count) {
    if (count <= 0 || !samples) return;
    if (!queue_) return;
    // Copies the samples, so the caller may reuse its memory on return.
    enqueue(std::vector<float>(samples, samples + count));
}

void BufferPlayer::enqueue(std::vector<float> samples) {
    if (!queue_) return;
    // Set before the samples go in, so that the pump finds playing when they run out and can turn
    // it into finished. After an interrupt, the new samples wait in the queue until the old stream
    // has faded.
    playback_->exchange(PlaybackState::playing);
    queue_->append(std::move(samples));
    if (const auto& thread = playbackThread().thread) thread->wake();
}

void BufferPlayer::enqueue(const platform::audio::PCMBuffer& buffer) {
    const auto& f = buffer.format();
    // Nothing is converted here: a buffer whose sample type, rate, channel count or layout differs
    // from the player's format is ignored.
    if (f.commonFormat() != platform::audio::CommonFormat::float32 || f.sampleRate() != format_.sampleRate() ||
        f.channelCount() != format_.channelCount() || f.isInterleaved() != format_.isInterleaved() || buffer.frameLength() == 0)
        return;
    const BufferList& list = *buffer.bufferList();
    if (list.numberBuffers == 0 || !list[0].data) return;
    // Limited by the bytes really present, in case frameLength promises more.
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.frameLength()) * samplesPerFrameOf(format_),
                                              list[0].dataByteSize / 4);
    if (count <= 0) return;
    const auto* data = static_cast<const float*>(list[0].data);
    enqueue(std::vector<float>(data, data + count));
}

void BufferPlayer::start() {
    worker_->submit([binding = binding_] { binding->setActive(true); });
}

// Drops the waiting chunks and lets the ring play out a 10 ms fade instead of cutting off. Calls
// in other states do nothing, so a second interrupt does not restart the fade.
void BufferPlayer::interrupt() {
    if (!playback_->compareExchange(PlaybackState::playing, PlaybackState::interrupted)) return;
    if (queue_) queue_->clear();
    if (renderer_) renderer_->fadeLeft.store(renderer_->fadeSamples, std::memory_order_release);
}

void BufferPlayer::stop() {
    interrupt();
    // The job holds the binding and the state, not the player, so it may run after the player is
    // destroyed.
    worker_->submit([binding = binding_, playback = playback_] {
        playback->exchange(PlaybackState::idle);
        binding->setActive(false);
    });
}

// Interleaved stereo at 48000 Hz with 96000 samples rendered gives 48000 frames, or 1 second.
// Absent when there is no ring.
std::optional<double> BufferPlayer::renderedDuration() const noexcept {
    if (!renderer_) return std::nullopt;
    const auto frames = renderer_->renderedSamples.load(std::memory_order_relaxed) / renderer_->samplesPerFrame;
    return static_cast<double>(frames) / format_.sampleRate();
}

void BufferPlayer::setVolume(float volume) noexcept {
    if (!renderer_) return;
    // NaN and negative values become 0.
    renderer_->volume.store(volume > 0 ? std::min(volume, 1.0F) : 0.0F, std::memory_order_relaxed);
}

std::int64_t BufferPlayer::ringCapacity() const noexcept { return renderer_ ? renderer_->samples.capacity() : 0; }

std::int64_t BufferPlayer::bufferedSamples() const noexcept { return renderer_ ? renderer_->samples.reader().available() : 0; }

void BufferPlayer::bind(audioenginecore::PlaybackRequest request) { binding_->request = std::move(request); }

// The queue is emptied here and the ring at the next render. Samples enqueued in between stay in
// the queue, since the pump waits for the flag to clear.
void BufferPlayer::flush() {
    if (queue_) queue_->clear();
    if (renderer_) renderer_->flushWanted.store(true, std::memory_order_release);
}

std::shared_ptr<platform::audio::AudioNode> BufferPlayer::makeNode(const AudioFormat&) {
    // After a detach or suspend the ring may still hold old audio, which is flushed here if the
    // player was set up that way.
    if (isStale_) {
        isStale_ = false;
        if (flushesOnResume_) flush();
    }
    isStarted_ = false;
    // The block shares ownership of the renderer, so a node that outlives the player still has
    // valid memory to render from.
    auto block = [renderer = renderer_](bool& isSilence, const platform::audio::AudioTimeStamp&, std::uint32_t frames,
                                        BufferList& output) -> platform::audio::OSStatus {
        if (renderer) {
            renderer->render(frames, output, isSilence);
        } else {
            isSilence = true;
        }
        return platform::audio::kNoErr;
    };
    platform::audio::SourceNode::PendingBlock pending = [] { return false; };
    if (queue_) pending = [queue = queue_] { return queue->hasAudioToPlay(); };
    std::shared_ptr<platform::audio::SourceNode> node;
    audioenginecore::catching(audioutils::AudioError::Operation::graph, [&] {
        node = std::make_shared<platform::audio::SourceNode>(format_, std::move(block), std::move(pending));
    });
    node_ = node;
    // The queue keeps the node weakly and uses it to wake a resting output when samples arrive.
    if (queue_) queue_->setNode(node);
    return node_;
}

void BufferPlayer::detachNode() {
    // From here on, append has no output to wake.
    if (queue_) queue_->setNode(nullptr);
    node_.reset();
    isStarted_ = false;
    isStale_ = true;
}

void BufferPlayer::suspend() { isStale_ = true; }

void BufferPlayer::resume() {
    // The first resume after makeNode is the start of the node, and makeNode has already dealt
    // with stale audio. Flushing here would lose samples enqueued since then; later resumes do
    // flush if asked to.
    if (!isStarted_) {
        isStarted_ = true;
        return;
    }
    isStale_ = false;
    if (flushesOnResume_) flush();
}

}  // namespace lumora::audioengine
