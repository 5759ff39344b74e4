/*
 * Exercises the ring that holds mono float samples between a writer and a reader: what survives an
 * overflow, how channels are mixed, which calls are ignored, and reads racing a writer. Most
 * checks write rising sample values, so a value tells its own position in the stream and a lost or
 * reordered sample shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugins/soundtap/SampleRing.h"

namespace soundtap {
namespace {

// The 16 spare slots let a ring that returns more than its capacity show up as a wrong count
// instead of being cut off at the expected one.
std::vector<float> drain(SampleRing& ring) {
    std::vector<float> out(SampleRing::kCapacity + 16);
    out.resize(ring.read(out.data(), out.size()));
    return out;
}

std::vector<float> counting(size_t from, size_t count) {
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(from + i);
    return values;
}

TEST(SampleRing, KeepsTheNewestSamplesWhenTheReaderFallsBehind) {
    struct Case {
        const char* name;
        std::vector<size_t> blocks;  // written one after another, mono
        size_t expectFirst;
        size_t expectCount;
    };
    // Past the cap the oldest samples go: 600,000 written less 480,000 kept makes 120,000 the
    // first value left, however the writes were split.
    const std::vector<Case> cases = {
        {"under the cap", {1000, 2000}, 0, 3000},
        {"exactly the cap", {480'000}, 0, 480'000},
        {"600,000 in blocks", {200'000, 200'000, 200'000}, 120'000, 480'000},
        {"one oversized block", {600'000}, 120'000, 480'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRing ring;
        size_t written = 0;
        for (size_t block : c.blocks) {
            const auto values = counting(written, block);
            ring.appendMonoFromInterleaved(values.data(), static_cast<uint32_t>(block), 1);
            written += block;
        }
        const auto out = drain(ring);
        // Stops the test here on a wrong count, so front() and back() never run on an empty
        // vector.
        ASSERT_EQ(out.size(), c.expectCount);
        EXPECT_EQ(out.front(), static_cast<float>(c.expectFirst));
        EXPECT_EQ(out.back(), static_cast<float>(written - 1));
        EXPECT_TRUE(drain(ring).empty());
    }
}

TEST(SampleRing, MixesChannelsDownToTheirMean) {
    SampleRing ring;
    const float stereo[] = {1.0f, 3.0f, -1.0f, 1.0f, 0.5f, 0.5f};
    // Three frames of two channels: (1+3)/2 = 2, (-1+1)/2 = 0 and 0.5. The six-channel frame below
    // gives 21/6 = 3.5.
    ring.appendMonoFromInterleaved(stereo, 3, 2);
    const float surround[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    ring.appendMonoFromInterleaved(surround, 1, 6);
    EXPECT_EQ(drain(ring), (std::vector<float>{2.0f, 0.0f, 0.5f, 3.5f}));
}

TEST(SampleRing, BadReadsAndEmptyWritesChangeNothing) {
    SampleRing ring;
    const float one[] = {7.0f};
    ring.appendMonoFromInterleaved(one, 1, 1);
    ring.appendMonoFromInterleaved(nullptr, 5, 2);
    ring.appendMonoFromInterleaved(one, 0, 1);
    ring.appendMonoFromInterleaved(one, 1, 0);
    float sink[4];
    EXPECT_EQ(ring.read(sink, 0), 0u);
    EXPECT_EQ(ring.read(nullptr, 4), 0u);
    // The one valid sample is still there: the ignored writes added nothing and the refused reads
    // took nothing.
    EXPECT_EQ(ring.available(), 1u);
    ring.clear();
    EXPECT_EQ(ring.read(sink, 4), 0u);
}

// A writer far faster than the reader: every block the reader gets is a run
// of consecutive samples, never a torn mix of old and new.
TEST(SampleRing, AReaderNeverSeesTornBlocks) {
    SampleRing ring;
    constexpr uint32_t kBlock = 1024;
    constexpr size_t kTotal = 4096 * kBlock;  // exact in float up to 2^24
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> block(kBlock);
        for (size_t at = 0; at < kTotal; at += kBlock) {
            for (uint32_t i = 0; i < kBlock; ++i) block[i] = static_cast<float>(at + i);
            ring.appendMonoFromInterleaved(block.data(), kBlock, 1);
        }
        done.store(true);
    });
    std::vector<float> out(300'000);
    float last = -1.0f;
    size_t failures = 0;
    // The flag is read before the count. Once it is set nothing more is written, so an empty ring
    // then means all was read; the other way round, a last block could slip in between the two
    // checks.
    while (!done.load() || ring.available() > 0) {
        const size_t got = ring.read(out.data(), out.size());
        for (size_t i = 0; i < got; ++i) {
            // Values may jump forward between two reads, where old samples were overwritten, but
            // inside one read each must be exactly one more than the last.
            if (out[i] <= last || (i > 0 && out[i] != out[i - 1] + 1.0f)) ++failures;
            last = out[i];
        }
    }
    writer.join();
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(last, static_cast<float>(kTotal - 1));
}

}  // namespace
}  // namespace soundtap
