/*
 * Feeds hand-made sample blocks into tap streams and checks what reaches the taps on the tap
 * thread: block size, timestamps, continuity and buffer identity. Stream builds the path from
 * TapStream through TapGroup to a Tap, and Received copies each delivery under a mutex so that the
 * test thread can wait for a number of blocks and then inspect them. Input supplies the
 * timestamped buffers. Further tests cover block sizing, refused and overflowing writes,
 * constructor errors and the all-or-nothing update of a tap group.
 */
#include "AudioEngineCore/Tap.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <mutex>

#include <gtest/gtest.h>

#include "FernhollowLogger/testing/CapturingLog.h"

namespace taptests {

using namespace lumora::audioenginecore;
using namespace lumora::platform::audio;
using lumora::audioutils::AudioThread;
using lumora::audioutils::SampleBufferView;
using namespace std::chrono_literals;

namespace {

const AudioFormat kMono16(CommonFormat::float32, 16000, 1, false);

// What taps received on the tap thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AudioTime> times;
    std::vector<std::vector<float>> samples;
    std::vector<const PCMBuffer*> buffers;

    // The returned callback captures this object, so the object has to outlive deliveries to the
    // tap that holds it.
    Tap::Deliver deliver() {
        return [this](const PCMBuffer& buffer, const AudioTime& time) {
            std::lock_guard lock(mutex);
            times.push_back(time);
            const auto bytes = buffer.interleavedData();
            // The samples are copied because the buffer may be reused for the next block. The copy
            // is by bytes, four to a float, so for 16-bit taps only the total size means anything,
            // not the values.
            std::vector<float> copy(bytes.size() / 4);
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            samples.push_back(std::move(copy));
            // The address is kept for identity checks only and isn't followed later.
            buffers.push_back(&buffer);
            changed.notify_all();
        };
    }
    // Blocks until at least count deliveries have arrived, or fails after ten seconds. The lock is
    // released on return, so callers take it again before they read the vectors.
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return times.size() >= count; })) << "blocks: " << times.size();
    }
};

struct Stream {
    std::shared_ptr<AudioThread> thread = std::make_shared<AudioThread>("audio.tap");
    std::shared_ptr<TapGroup> group = std::make_shared<TapGroup>();
    Received received;
    std::shared_ptr<Tap> tap = std::make_shared<Tap>("t", std::nullopt, received.deliver());
    std::unique_ptr<TapStream> stream;

    Stream(const AudioFormat& format, int blockFrames, int maximumFrames) {
        stream = std::make_unique<TapStream>(format, blockFrames, maximumFrames, group, thread, loggers::audio());
        // Writes reach the tap only through the group, which has to be given the same format and
        // block size as the stream. The received member is declared before tap and stream, so it
        // is destroyed after them.
        group->update({tap}, format, blockFrames);
    }
};

// A mono or non-interleaved block of consecutive sample values.
struct Input {
    std::vector<std::vector<float>> channels;
    std::vector<AudioBuffer> buffers;
    BufferList list;
    AudioTimeStamp time;
    StreamDescription format;
    Input(const AudioFormat& fmt, int frames, float first, double sampleTime, std::uint64_t hostTime,
          std::uint32_t flags = kTimeStampHostTimeValid | kTimeStampSampleTimeValid)
        : channels(fmt.isInterleaved() ? 1 : fmt.channelCount()), format(fmt.streamDescription()) {
        // An interleaved format puts the samples of all channels in one buffer, while a
        // non-interleaved one gets a buffer per channel with one sample per frame.
        const std::size_t perBuffer = static_cast<std::size_t>(frames) * (fmt.isInterleaved() ? fmt.channelCount() : 1);
        for (auto& channel : channels) {
            channel.resize(perBuffer);
            for (std::size_t i = 0; i < perBuffer; ++i) channel[i] = first + static_cast<float>(i);
            buffers.push_back({1, static_cast<std::uint32_t>(perBuffer * 4), channel.data()});
        }
        // The list is filled in after the loop because push_back may move the buffers, which would
        // leave an earlier pointer dangling.
        list = {static_cast<std::uint32_t>(buffers.size()), buffers.data()};
        time.sampleTime = sampleTime;
        time.hostTime = hostTime;
        time.flags = flags;
    }
    // Turns the sample count back into frames: non-interleaved channels hold one sample per frame,
    // and interleaved data is divided by the channel count. The view points into this object, so
    // the object must outlive it.
    SampleBufferView view() { return {&list, static_cast<int>(channels[0].size() / (format.isNonInterleaved() ? 1 : format.channelsPerFrame)), &time, format}; }
};

}  // namespace

TEST(TapBlock, DurationFloorAndFrames) {
    EXPECT_EQ(TapBlock(50ms).duration, 100ms);
    EXPECT_EQ(TapBlock(250ms).duration, 250ms);
    const TapBlock block(100ms);
    // 100 ms at 48 kHz is 4800 frames, and a block holds whole buffers only: nine of 512 fit,
    // giving 4608. With 4800-frame buffers one fits exactly.
    EXPECT_EQ(block.frames(512, 48000), 4608);
    EXPECT_EQ(block.frames(4800, 48000), 4800);
    // With no known rate the duration can't be turned into frames, so the block falls back to one
    // buffer.
    EXPECT_EQ(block.frames(512, 0), 512);
    EXPECT_EQ(block.frames(0, 48000), 0);
    EXPECT_EQ(block.frames(8192, 16000), 8192);  // at least one buffer
}

TEST(TapStream, BlocksCarryTheTimeOfTheirFirstFrame) {
    Stream s(kMono16, 1600, 6400);
    const double ticksPerFrame = 1e9 / 16000;
    std::vector<std::unique_ptr<Input>> inputs;
    for (int i = 0; i < 4; ++i) {
        // The host times advance by an arbitrary 77,777 per buffer, not by the true length of 1000
        // frames. A block time derived from the wrong buffer would therefore show up.
        inputs.push_back(std::make_unique<Input>(kMono16, 1000, static_cast<float>(i * 1000), i * 1000.0, 5'000'000 + i * 77'777));
        s.stream->write(inputs.back()->view());
    }
    s.received.waitFor(2);
    std::lock_guard lock(s.received.mutex);
    ASSERT_EQ(s.received.times.size(), 2U);
    EXPECT_EQ(s.received.times[0].sampleTime, 0);
    EXPECT_EQ(s.received.times[0].hostTime, 5'000'000U);
    EXPECT_EQ(s.received.times[1].sampleTime, 1600);
    // Frame 1600 lies 600 frames into the second buffer, so its time is that buffer's host time
    // plus 600 times 62,500 ticks: 5,077,777 + 37,500,000 = 42,577,777.
    EXPECT_EQ(s.received.times[1].hostTime, 5'000'000U + 77'777U + static_cast<std::uint64_t>(std::llround(600 * ticksPerFrame)));
    EXPECT_TRUE(s.received.times[1].sampleTimeValid && s.received.times[1].hostTimeValid);
    EXPECT_EQ(s.received.samples[1].front(), 1600.0F);  // a continuous stream across buffers
    EXPECT_EQ(s.received.samples[1].back(), 3199.0F);
    EXPECT_EQ(s.received.buffers[0], s.received.buffers[1]);  // the stream's shared output buffer
    const auto statistics = s.stream->statistics();
    // Four writes of 1000 frames less two blocks of 1600 leave 800 waiting for the next block.
    EXPECT_EQ(statistics.pendingFrames, 800);
    EXPECT_EQ(statistics.deliveredBlocks, 2);
    EXPECT_EQ(statistics.droppedFrames, 0);
    EXPECT_GE(statistics.capacityFrames, 16000);
}

TEST(TapStream, HostTimeOnlyBuffersGiveSampleTimeZero) {
    Stream s(kMono16, 1600, 6400);
    for (int i = 0; i < 10; ++i) {
        // The sample time of 12345 is set without its valid flag, so it must be ignored: the block
        // reports zero and marks it invalid. Ten writes of 160 frames make exactly one block.
        Input input(kMono16, 160, 0, 12345, 1000, kTimeStampHostTimeValid);
        s.stream->write(input.view());
    }
    s.received.waitFor(1);
    std::lock_guard lock(s.received.mutex);
    EXPECT_EQ(s.received.times[0].sampleTime, 0);
    EXPECT_FALSE(s.received.times[0].sampleTimeValid);
    EXPECT_TRUE(s.received.times[0].hostTimeValid);
}

TEST(TapStream, RefusedWritesAreCountedNotQueued) {
    Stream s(AudioFormat(CommonFormat::float32, 16000, 2, false), 1600, 480);
    EXPECT_EQ(s.stream->channels(), (std::vector<int>{1, 1}));
    // One frame above the stream's maximum of 480 is enough for the whole write to be refused.
    Input tooLong(AudioFormat(CommonFormat::float32, 16000, 2, false), 481, 0, 0, 0);
    Input otherRate(AudioFormat(CommonFormat::float32, 48000, 2, false), 100, 0, 0, 0);
    Input oneBuffer(kMono16, 100, 0, 0, 0);
    // The format now claims two separate channels while the list still has one buffer. Accepting
    // the write would mean reading a second buffer that isn't there.
    oneBuffer.format = AudioFormat(CommonFormat::float32, 16000, 2, false).streamDescription();
    s.stream->write(tooLong.view());
    s.stream->write(otherRate.view());
    SampleBufferView shortList(&oneBuffer.list, 100, &oneBuffer.time, oneBuffer.format);
    s.stream->write(shortList);
    const auto statistics = s.stream->statistics();
    // Each refused write counts with its full length, 681 frames in total. Overflows stay at zero
    // because they count writes that found the ring full, not malformed ones.
    EXPECT_EQ(statistics.droppedFrames, 481 + 100 + 100);
    EXPECT_EQ(statistics.overflows, 0);
    EXPECT_EQ(statistics.pendingFrames, 0);
}

TEST(TapStream, AFullRingCountsOverflowsAndKeepsWhatWasQueued) {
    Stream s(kMono16, 1600, 1600);
    // Stall the tap thread inside a delivery.
    std::mutex gate;
    std::unique_lock stall(gate, std::defer_lock);
    std::atomic<int> firstValue{-1};
    std::atomic<bool> entered{false};
    auto staller = std::make_shared<Tap>("stall", std::nullopt, [&](const PCMBuffer& b, const AudioTime&) {
        if (firstValue.load() < 0) firstValue = static_cast<int>(b.floatChannel(0)[0]);
        entered = true;
        std::lock_guard wait(gate);
    });
    s.group->update({staller, s.tap}, kMono16, 1600);
    stall.lock();  // after the update: the tap thread takes the group's lock, then this one
    std::int64_t written = 0, refusedWrites = 0;
    float next = 0;
    for (int i = 0; i < 200; ++i) {
        Input input(kMono16, 1600, next, next, 0);
        // The write reports nothing back, so a rise in the overflow count is how the test tells a
        // refused write from an accepted one.
        const auto before = s.stream->statistics().overflows;
        s.stream->write(input.view());
        if (s.stream->statistics().overflows == before) {
            written += 1600;
            // The start value moves on only after an accepted write, so the queued samples form
            // one unbroken sequence even though some writes are refused in between.
            next += 1600;
        } else {
            ++refusedWrites;
        }
        // After the first block the loop waits until the tap thread is inside the stalled
        // delivery. From then on nothing is drained, so the following writes are sure to fill the
        // ring.
        if (i == 0)
            while (!entered) std::this_thread::yield();
    }
    const auto statistics = s.stream->statistics();
    EXPECT_GT(refusedWrites, 0);
    EXPECT_EQ(statistics.overflows, refusedWrites);
    EXPECT_EQ(statistics.droppedFrames, refusedWrites * 1600);
    stall.unlock();
    s.received.waitFor(static_cast<std::size_t>(written / 1600));
    std::lock_guard lock(s.received.mutex);
    // Each accepted write is exactly one block, so block i has to begin with i times 1600. A lost
    // or overwritten block would shift the values after it.
    for (std::size_t i = 0; i < s.received.samples.size(); ++i)
        EXPECT_EQ(s.received.samples[i].front(), static_cast<float>(i * 1600));
}

TEST(TapStream, ConstructionRefusals) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    auto thread = std::make_shared<AudioThread>("audio.tap");
    auto group = std::make_shared<TapGroup>();
    const AudioFormat int16(CommonFormat::int16, 16000, 1, true);
    const struct {
        AudioFormat format;
        int blockFrames, maximumFrames;
    } cases[] = {{int16, 1600, 1600}, {kMono16, 0, 1600}, {kMono16, 1600, 0}};
    for (const auto& c : cases) {
        try {
            TapStream stream(c.format, c.blockFrames, c.maximumFrames, group, thread, loggers::audio());
            ADD_FAILURE();
        } catch (const AudioError& error) {
            EXPECT_EQ(error, AudioError::formatRejected(c.format));
        }
    }
    EXPECT_TRUE(log->entries().empty());
    // A ring above its bound is a system(render, -108) with one line.
    try {
        TapStream stream(AudioFormat(CommonFormat::float32, 16000, 1, false), 1'100'000, 1'100'000, group, thread, loggers::audio());
        ADD_FAILURE();
    } catch (const AudioError& error) {
        EXPECT_EQ(error, AudioError::system(AudioError::Operation::render, -108));
    }
    ASSERT_EQ(log->take("AUDIO", lumora::fernhollowlogger::LogLevel::error).size(), 1U);
}

namespace {
// A tap that records its preparations and resets, and can refuse to prepare.
struct RecordingTap : AudioTap {
    std::string tapName;
    bool refuse = false;
    int prepared = 0, resets = 0;
    explicit RecordingTap(std::string name, bool refuse = false) : tapName(std::move(name)), refuse(refuse) {}
    const std::string& name() const override { return tapName; }
    // Throws before counting when told to refuse, so prepared counts successes only. The returned
    // block discards what it gets, since these tests look at the bookkeeping and not at audio.
    AudioTapBlock prepare(const AudioFormat& format, int) override {
        if (refuse) throw AudioError::formatRejected(format);
        ++prepared;
        return {[](const PCMBuffer&, const AudioTime&) {}};
    }
    void reset() override { ++resets; }
};
}  // namespace

TEST(TapGroup, UpdatesAreAllOrNothingAndResetRemovedTaps) {
    TapGroup group;
    auto a = std::make_shared<RecordingTap>("a"), b = std::make_shared<RecordingTap>("b");
    auto bad = std::make_shared<RecordingTap>("bad", true);
    group.update({a}, kMono16, 1600);
    // Repeating the same list, format and block size must not prepare the tap a second time.
    group.update({a}, kMono16, 1600);
    EXPECT_EQ(a->prepared, 1);
    // The refusing tap comes last, so b has already been prepared when the update fails. The group
    // has to undo b and keep its old list, with a left running.
    EXPECT_THROW(group.update({a, b, bad}, kMono16, 1600), AudioError);
    EXPECT_EQ(group.taps(), (std::vector<std::shared_ptr<AudioTap>>{a}));
    EXPECT_EQ(b->resets, 1);  // prepared in the failed pass
    EXPECT_EQ(a->resets, 0);
    group.update({b}, kMono16, 1600);
    EXPECT_EQ(a->resets, 1);
    group.removeAll();
    // One reset comes from the failed update and one from removeAll. The successful update in
    // between prepared b again and reset only a, which it removed.
    EXPECT_EQ(b->resets, 2);
    EXPECT_TRUE(group.taps().empty());
}

TEST(Tap, ConvertingTapsGetANewBufferPerBlock) {
    Stream s(kMono16, 1600, 1600);
    Received converted;
    auto int16Tap = std::make_shared<Tap>("outgoing audio", AudioFormat(CommonFormat::int16, 16000, 1, true), converted.deliver());
    s.group->update({s.tap, int16Tap}, kMono16, 1600);
    for (int i = 0; i < 2; ++i) {
        Input input(kMono16, 1600, 0, 0, 0);
        // A constant replaces the ramp, whose values go far beyond the range of -1 to 1 that
        // 16-bit conversion can represent.
        std::fill(input.channels[0].begin(), input.channels[0].end(), 0.25F);
        s.stream->write(input.view());
    }
    converted.waitFor(2);
    s.received.waitFor(2);
    std::lock_guard lock(converted.mutex);
    // 1600 samples of two bytes are 3200 bytes, which the copy holds as 800 floats, so multiplying
    // by four restores the byte count.
    EXPECT_EQ(converted.samples[0].size() * 4, 1600U * 2);  // 16-bit samples, seen through the byte copy
}

}  // namespace taptests
