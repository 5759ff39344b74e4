/*
 * Turns written buffers of varying length into equal blocks and passes them to taps.
 * TapStream::write() copies samples and then a mark into two rings, adds to pendingFrames and
 * wakes the tap thread once a block's worth is waiting. Queue::drain() reads both rings in the
 * same order, rebuilds each block with its time and calls TapGroup::deliver(). The writer does not
 * wait: what does not fit or match is dropped and counted. pendingFrames orders access to the
 * queued data, while a mutex guards the group's blocks against changes by the worker.
 */
#include "AudioEngineCore/Tap.h"

#include <cmath>
#include <cstring>

#include "AudioConverter/AudioConverter.h"
#include "AudioUtils/AudioPacketizer.h"
#include "AudioUtils/Precondition.h"

namespace lumora::audioenginecore {

using audioconverter::AudioConverter;
using platform::audio::AudioFormat;
using platform::audio::AudioTime;
using platform::audio::PCMBuffer;

Tap::Tap(std::string name, std::optional<AudioFormat> target, Deliver deliver)
    : name_(std::move(name)), target_(std::move(target)), deliver_(std::move(deliver)), logger_(loggers::audio()) {}

// The returned block holds its own copies of callback and converter and does not refer back to the
// tap. Converted audio keeps the time of the source buffer, so its sample time still counts frames
// at the source rate.
AudioTapBlock Tap::prepare(const AudioFormat& format, int maximumFrames) {
    if (!target_ || *target_ == format) return {deliver_};
    std::shared_ptr<AudioConverter> converter;
    try {
        converter = std::make_shared<AudioConverter>(format, *target_, maximumFrames);
    } catch (const AudioConverter::Failure& failure) {
        logger_.error([&] { return "tap converter failed tap=" + name_ + " error=" + failure.description(); });
        throw AudioError::formatRejected(*target_);
    }
    return {[converter, deliver = deliver_](const PCMBuffer& buffer, const AudioTime& time) {
        if (auto converted = converter->convert(buffer)) deliver(*converted, time);
    }};
}

// Rounds to whole hardware buffers, at least one: 0.1 s at 48000 Hz is 4800 frames, and with
// 512-frame buffers 9.375 rounds to 9, giving 4608. With a buffer length below one or a rate of
// zero or less, the buffer length is returned as it came.
int TapBlock::frames(int bufferFrames, double sampleRate) const {
    if (bufferFrames < 1 || sampleRate <= 0) return bufferFrames;
    const double quotient = sampleRate * std::chrono::duration<double>(duration).count() / bufferFrames;
    LUMORA_AUDIO_PRECONDITION(std::isfinite(quotient) && quotient < 2e9, "tap block quotient out of range");
    const auto n = std::max<long long>(std::llround(quotient), 1);
    long long product = 0;
    LUMORA_AUDIO_PRECONDITION(!__builtin_mul_overflow(static_cast<long long>(bufferFrames), n, &product) &&
                                  product <= std::numeric_limits<int>::max(),
                              "tap block frames overflow");
    return static_cast<int>(product);
}

// blocks_[i] belongs to taps_[i], so both are replaced together. Taps already present keep their
// blocks; format and maximumFrames apply to newcomers only and have to stay the same while taps
// remain.
void TapGroup::update(const std::vector<std::shared_ptr<AudioTap>>& taps, const AudioFormat& format, int maximumFrames) {
    if (taps == taps_) return;
    std::vector<AudioTapBlock> blocks;
    std::vector<std::shared_ptr<AudioTap>> preparedNow;
    blocks.reserve(taps.size());
    for (const auto& tap : taps) {
        auto existing = std::find(taps_.begin(), taps_.end(), tap);
        if (existing != taps_.end()) {
            std::lock_guard guard(lock_);
            blocks.push_back(blocks_[static_cast<std::size_t>(existing - taps_.begin())]);
            continue;
        }
        try {
            blocks.push_back(tap->prepare(format, maximumFrames));
            preparedNow.push_back(tap);
        } catch (...) {
            // Undoes only this call's work: with A in service and B and C added, a failure of C
            // resets B, while A goes on receiving audio.
            for (const auto& prepared : preparedNow) prepared->reset();
            throw;
        }
    }
    std::vector<std::shared_ptr<AudioTap>> removed;
    for (const auto& tap : taps_)
        if (std::find(taps.begin(), taps.end(), tap) == taps.end()) removed.push_back(tap);
    taps_ = taps;
    {
        std::lock_guard guard(lock_);
        // deliver() holds the same lock while it calls the blocks, so after the swap no removed
        // tap can still be running and its reset() may follow.
        blocks_.swap(blocks);
    }
    // The old blocks (and any converters they own) go here, off the tap thread's lock.
    blocks.clear();
    for (const auto& tap : removed) tap->reset();
}

void TapGroup::removeAll() {
    auto former = std::move(taps_);
    taps_.clear();
    std::vector<AudioTapBlock> old;
    {
        std::lock_guard guard(lock_);
        old.swap(blocks_);
    }
    for (const auto& tap : former) tap->reset();
}

// A tap's block must not call update() or removeAll() on this group, since the mutex is held
// during the call and is not recursive.
void TapGroup::deliver(const PCMBuffer& buffer, const AudioTime& time) {
    std::lock_guard guard(lock_);
    for (const auto& block : blocks_) block.deliver(buffer, time);
}

namespace {
constexpr std::int32_t kRingFailedStatus = -108;
}

TapStream::TapStream(const AudioFormat& format, int blockFrames, int maximumFrames, std::shared_ptr<TapGroup> group,
                     std::shared_ptr<audioutils::AudioThread> thread, const fernhollowlogger::Logger& logger)
    : format_(format), blockFrames_(blockFrames) {
    if (format.commonFormat() != platform::audio::CommonFormat::float32 || format.channelCount() < 1 ||
        blockFrames <= 0 || maximumFrames <= 0)
        throw AudioError::formatRejected(format);
    auto buffer = PCMBuffer::make(format, static_cast<std::uint32_t>(blockFrames));
    if (!buffer) throw AudioError::formatRejected(format);

    std::vector<int> channels;
    if (format.isInterleaved())
        channels.push_back(static_cast<int>(format.channelCount()));
    else
        channels.assign(format.channelCount(), 1);
    const int samplesPerFrame = static_cast<int>(format.channelCount());
    // At least one second of audio, or twice a block plus a maximum write if that is longer: at
    // 16000 Hz, blocks and writes of 16000 frames need 64000, while those of 1600 stay at 16000.
    const std::int64_t capacity =
        std::max<std::int64_t>(std::llround(format.sampleRate()), 2 * (static_cast<std::int64_t>(blockFrames) + maximumFrames));
    try {
        vmringbuffer::VMRingBuffer<float> samples(capacity * samplesPerFrame);
        vmringbuffer::VMRingBuffer<Mark> marks(capacity < 32768 ? 1024 : capacity / 32);
        queue_ = std::make_shared<Queue>(std::move(samples), std::move(marks));
    } catch (const vmringbuffer::VMRingBufferFailure& failure) {
        logger.error([&] {
            return "tap stream ring failed format=" + LogValue::format(format) + " error=" + std::string(failure.what());
        });
        throw AudioError::system(AudioError::Operation::render, kRingFailedStatus);
    }
    auto& q = *queue_;
    q.thread = std::move(thread);
    q.buffer = std::move(buffer);
    q.group = std::move(group);
    q.format = format.streamDescription();
    q.channels = std::move(channels);
    q.samplesPerFrame = samplesPerFrame;
    q.blockFrames = blockFrames;
    q.maximumFrames = maximumFrames;
    q.sampleRate = format.sampleRate();
    q.ticksPerFrame = audioutils::AudioTimebase::hostTimeScale() / q.sampleRate;
    // Registered last, because the thread may call drain() from here on and reads the fields set
    // above. The callback owns the queue, not this object.
    registration_ = q.thread->registerDrain([queue = queue_] { queue->drain(); });
}

TapStream::~TapStream() {
    if (registration_) registration_();
}

void TapStream::write(const audioutils::SampleBufferView& view) noexcept {
    auto& q = *queue_;
    const std::int64_t n = view.frameCount;
    if (n <= 0) return;
    bool expected = false;
    // The rings take one writer at a time. A second caller gives up its frames rather than wait.
    if (!q.writing.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        q.droppedFrames.fetch_add(n, std::memory_order_relaxed);
        return;
    }
    const auto& f = view.format;
    bool refused = n > q.maximumFrames || f.sampleRate != q.format.sampleRate || f.formatFlags != q.format.formatFlags ||
                   f.bytesPerFrame != q.format.bytesPerFrame || f.channelsPerFrame != q.format.channelsPerFrame ||
                   !view.list || view.list->numberBuffers != q.channels.size();
    for (std::uint32_t i = 0; !refused && i < view.list->numberBuffers; ++i)
        refused = !(*view.list)[i].data ||
                  (*view.list)[i].dataByteSize < static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(q.channels[i]) * 4;
    if (refused) {
        q.droppedFrames.fetch_add(n, std::memory_order_relaxed);
    } else if (q.samples.writer().freeSpace() < n * q.samplesPerFrame || q.marks.writer().freeSpace() < 1) {
        // Both rings are checked before anything is written, so a view is never queued in part. A
        // refused view counts as dropped frames but not as an overflow.
        q.overflows.fetch_add(1, std::memory_order_relaxed);
        q.droppedFrames.fetch_add(n, std::memory_order_relaxed);
    } else {
        // Buffers are stored one after another, each with all its frames; drain() depends on this
        // layout.
        for (std::uint32_t i = 0; i < view.list->numberBuffers; ++i)
            q.samples.writer().write(static_cast<const float*>((*view.list)[i].data), n * q.channels[i]);
        Mark mark;
        mark.frames = n;
        if (view.time) {
            mark.sampleTime = view.time->sampleTime;
            mark.hostTime = view.time->hostTime;
            mark.flags = view.time->flags;
        }
        q.marks.writer().write(&mark, 1);
        // Counted last, with release order, so that drain() sees the samples and the mark once it
        // sees the count. With 1600-frame blocks, writes of 512 first reach the wake-up at the
        // fourth, with 2048 pending.
        const std::int64_t before = q.pendingFrames.fetch_add(n, std::memory_order_release);
        if (before + n >= q.blockFrames) q.thread->wake();
    }
    q.writing.store(false, std::memory_order_release);
}

void TapStream::Queue::drain() {
    drains.fetch_add(1, std::memory_order_relaxed);
    auto* out = buffer->mutableBufferList();
    while (pendingFrames.load(std::memory_order_acquire) >= blockFrames) {
        std::int64_t filled = 0;
        platform::audio::AudioTimeStamp stamp;
        while (filled < blockFrames) {
            if (marks.reader().available() == 0) return;
            const Mark m = marks.reader().read([](std::span<const Mark> view) { return view.front(); });
            const std::int64_t head = headOffset.load(std::memory_order_relaxed);
            // Stops at the end of the mark or of the block, whichever comes first. Four marks of
            // 512 fill a 1600-frame block with 512, 512, 512 and 64; headOffset becomes 64 and the
            // next block starts with the remaining 448.
            const std::int64_t take = std::min(m.frames - head, blockFrames - filled);
            // Only the first piece sets the time, moved on by the frames already used from its
            // mark. Flag 1 stands for a valid sample time, flag 2 for a valid host time.
            if (filled == 0) {
                stamp.flags = m.flags & 3U;
                stamp.sampleTime = (m.flags & 1U) ? m.sampleTime + static_cast<double>(head) : 0;
                if (m.flags & 2U) {
                    const double ticks = std::round(ticksPerFrame * static_cast<double>(head));
                    LUMORA_AUDIO_PRECONDITION(ticks >= 0 && ticks < 18446744073709551616.0, "host time out of range");
                    stamp.hostTime = m.hostTime + static_cast<std::uint64_t>(ticks);
                }
            }
            samples.reader().read([&](std::span<const float> queued) {
                std::size_t chunkOffset = 0;
                for (std::size_t i = 0; i < channels.size(); ++i) {
                    const auto k = static_cast<std::size_t>(channels[i]);
                    // Each channel's samples span the whole mark, so with 512 frames and head at
                    // 64 the second planar channel is read from 512 + 64 = 576.
                    const float* from = queued.data() + chunkOffset + static_cast<std::size_t>(head) * k;
                    float* to = static_cast<float*>((*out)[static_cast<std::uint32_t>(i)].data) + static_cast<std::size_t>(filled) * k;
                    std::memcpy(to, from, static_cast<std::size_t>(take) * k * sizeof(float));
                    chunkOffset += static_cast<std::size_t>(m.frames) * k;
                }
            });
            filled += take;
            if (head + take == m.frames) {
                headOffset.store(0, std::memory_order_relaxed);
                // Samples are released only with the whole mark, since in planar data the unread
                // parts of the channels lie between the read ones.
                samples.reader().advance(m.frames * samplesPerFrame);
                marks.reader().advance(1);
            } else {
                headOffset.store(head + take, std::memory_order_relaxed);
            }
        }
        pendingFrames.fetch_sub(blockFrames, std::memory_order_acq_rel);
        deliveredBlocks.fetch_add(1, std::memory_order_relaxed);
        buffer->setFrameLength(static_cast<std::uint32_t>(blockFrames));
        AudioTime time;
        time.sampleTime = static_cast<std::int64_t>(stamp.sampleTime);
        time.sampleTimeValid = (stamp.flags & 1U) != 0;
        time.hostTime = stamp.hostTime;
        time.hostTimeValid = (stamp.flags & 2U) != 0;
        time.sampleRate = sampleRate;
        // The same buffer is refilled for the next block, so a tap that keeps the audio has to
        // copy it before returning.
        group->deliver(*buffer, time);
    }
}

TapStreamStatistics TapStream::statistics() const {
    const auto& q = *queue_;
    // Each counter is loaded on its own, so the values may disagree slightly while audio is
    // flowing. Capacity is converted from samples to frames.
    return {blockFrames_,
            q.samples.capacity() / q.samplesPerFrame,
            q.pendingFrames.load(std::memory_order_relaxed),
            q.deliveredBlocks.load(std::memory_order_relaxed),
            q.drains.load(std::memory_order_relaxed),
            q.overflows.load(std::memory_order_relaxed),
            q.droppedFrames.load(std::memory_order_relaxed)};
}

}  // namespace lumora::audioenginecore
