#include "VMRingBuffer/VMRingBuffer.h"

#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace lumora::vmringbuffer;

namespace {
std::int64_t pageFloats() { return sysconf(_SC_PAGESIZE) / static_cast<std::int64_t>(sizeof(float)); }
}  // namespace

TEST(VMRingBuffer, CapacityIsRoundedUpToWholePages) {
    const std::int64_t page = pageFloats();
    EXPECT_EQ(VMRingBuffer<float>(1000).capacity(), (1000 + page - 1) / page * page);
    EXPECT_EQ(VMRingBuffer<float>(page).capacity(), page);
}

TEST(VMRingBuffer, CapacityOutsideTheBoundIsRefused) {
    for (std::int64_t requested : {std::int64_t{0}, std::int64_t{-3}, std::int64_t{2'097'153}}) {
        try {
            VMRingBuffer<float> ring(requested);
            ADD_FAILURE() << requested;
        } catch (const VMRingBuffer<float>::Failure& failure) {
            EXPECT_EQ(failure, VMRingBufferFailure::capacityOutOfRange(requested, 2'097'152));
        }
    }
    EXPECT_EQ(VMRingBuffer<float>(2'097'152).capacity(), 2'097'152);
    EXPECT_THROW(VMRingBuffer<double>(1'048'577), VMRingBufferFailure);
}

TEST(VMRingBuffer, WritesAreAllOrNothingAndReadsAreContiguousAcrossTheWrap) {
    VMRingBuffer<float> ring(pageFloats());
    const std::int64_t capacity = ring.capacity();
    std::vector<float> data(static_cast<std::size_t>(capacity));
    std::iota(data.begin(), data.end(), 0.0F);
    const std::int64_t first = capacity * 3 / 4, second = capacity / 2;

    ASSERT_TRUE(ring.writer().write(data.data(), first));
    EXPECT_FALSE(ring.writer().write(data.data(), capacity - first + 1));
    EXPECT_EQ(ring.reader().available(), first);
    EXPECT_TRUE(ring.writer().write(nullptr, 0));
    ASSERT_TRUE(ring.reader().advance(first));

    ASSERT_TRUE(ring.writer().write(data.data(), second));
    ring.reader().read([&](std::span<const float> view) {
        ASSERT_EQ(static_cast<std::int64_t>(view.size()), second);
        EXPECT_EQ(view.data(), ring.storage().base() + first);
        for (std::int64_t i = 0; i < second; ++i) EXPECT_EQ(view[static_cast<std::size_t>(i)], static_cast<float>(i));
    });
    // The part past the end is physically at the start of the first mapping.
    const std::int64_t wrapped = first + second - capacity;
    EXPECT_EQ(ring.storage().base()[wrapped - 1], static_cast<float>(second - 1));

    EXPECT_FALSE(ring.reader().advance(-1));
    EXPECT_FALSE(ring.reader().advance(second + 1));
    EXPECT_EQ(ring.reader().available(), second);
}

TEST(VMRingBuffer, DiscardAllEmptiesAFullRing) {
    VMRingBuffer<std::int16_t> ring(100);
    std::vector<std::int16_t> data(static_cast<std::size_t>(ring.capacity()), 7);
    ASSERT_TRUE(ring.writer().write(data.data(), ring.capacity()));
    EXPECT_EQ(ring.writer().freeSpace(), 0);
    ring.reader().discardAll();
    EXPECT_EQ(ring.reader().available(), 0);
    EXPECT_EQ(ring.writer().freeSpace(), ring.capacity());
}

TEST(VMRingBuffer, OneWriterAndOneReaderOnTwoThreadsLoseNothing) {
    VMRingBuffer<std::int32_t> ring(pageFloats());
    constexpr std::int32_t total = 200'000;
    std::thread writer([&] {
        std::int32_t next = 0;
        std::int32_t block[97];
        while (next < total) {
            const std::int32_t n = std::min<std::int32_t>(97, total - next);
            for (std::int32_t i = 0; i < n; ++i) block[i] = next + i;
            if (ring.writer().write(block, n)) next += n;
            else std::this_thread::yield();
        }
    });
    std::int32_t expected = 0;
    bool inOrder = true;
    while (expected < total) {
        const auto n = ring.reader().read([&](std::span<const std::int32_t> view) {
            for (auto value : view) inOrder = inOrder && value == expected++;
            return static_cast<std::int64_t>(view.size());
        });
        if (n == 0) std::this_thread::yield();
        ring.reader().advance(n);
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}
