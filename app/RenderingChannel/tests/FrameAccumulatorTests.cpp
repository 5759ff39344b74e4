/*
 * Cuts streams built with makeFrame into chunks, feeds them to a FrameAccumulator and checks the
 * payloads returned, the bytes left in `buffer` and the refusal of lengths past the limit. An
 * incomplete frame stays in the accumulator between `append` calls, so each case starts with a
 * fresh one. The last test pins the failure descriptions, whose wording the channel tests also
 * expect in log lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RenderingChannel/ChannelFailure.h"
#include "RenderingChannel/FrameAccumulator.h"

namespace lumora::renderingchannel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(const std::string& payload) {
    return makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(FrameAccumulatorTest, ReassemblesFramesWhateverTheChunking) {
    Bytes stream;
    // The empty payload is a frame of four length bytes alone; it must come out as an empty
    // payload, not be skipped.
    for (const char* payload : {"first", "", "third frame"}) {
        const Bytes one = frame(payload);
        stream.insert(stream.end(), one.begin(), one.end());
    }
    // The stream is 9 + 4 + 15 = 28 bytes. Sizes 1 to 3 split the four length bytes themselves, 5
    // ends on a shorter chunk of 3, and 28 puts all three frames into one `append`.
    for (std::size_t chunkSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, stream.size()}) {
        FrameAccumulator accumulator;
        std::vector<std::string> payloads;
        for (std::size_t offset = 0; offset < stream.size(); offset += chunkSize) {
            const auto chunk = std::span(stream).subspan(offset, std::min(chunkSize, stream.size() - offset));
            for (const auto& payload : accumulator.append(chunk)) payloads.push_back(text(payload));
            EXPECT_EQ(accumulator.consumed, 0) << chunkSize;
        }
        EXPECT_EQ(payloads, (std::vector<std::string>{"first", "", "third frame"})) << "chunks of " << chunkSize;
        EXPECT_TRUE(accumulator.buffer.empty()) << chunkSize;
    }
}

TEST(FrameAccumulatorTest, KeepsOnlyTheStartOfAnIncompleteFrame) {
    FrameAccumulator accumulator;
    Bytes two = frame("ab");
    const Bytes partial = frame("cdef");
    // Four length bytes and the "c": three payload bytes are still to come.
    two.insert(two.end(), partial.begin(), partial.begin() + 5);
    const auto payloads = accumulator.append(two);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(accumulator.buffer, Bytes(partial.begin(), partial.begin() + 5));
}

TEST(FrameAccumulatorTest, TheLengthIsBigEndianAndLimitedToOneMebibyte) {
    // 258 is 1 * 256 + 2, so a swapped byte order would show.
    const Bytes header = frame(std::string(258, 'x'));
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0, 0, 1, 2}));

    FrameAccumulator exact;
    Bytes full = frame(std::string(1'048'576, 'y'));
    EXPECT_EQ(exact.append(full).at(0).size(), 1'048'576u);

    EXPECT_THROW(frame(std::string(1'048'577, 'z')), ChannelFailure);
    // 0x00100001 is 1,048,577, one past the limit; no payload follows, so the length alone must
    // cause the refusal.
    for (const Bytes& prefix : {Bytes{0, 0x10, 0, 1}, Bytes{0xff, 0xff, 0xff, 0xff}}) {
        FrameAccumulator accumulator;
        try {
            accumulator.append(prefix);
            ADD_FAILURE() << "accepted an oversized length";
        } catch (const ChannelFailure& failure) {
            EXPECT_EQ(failure.kind(), ChannelFailure::Kind::frameTooLarge);
            EXPECT_GT(failure.bytes(), 1'048'576);
        }
        EXPECT_LT(accumulator.buffer.capacity(), 64u) << "nothing reserved for the announced length";
    }
}

TEST(ChannelFailureTest, DescriptionsNameTheCaseAndValue) {
    EXPECT_EQ(ChannelFailure::frameTooLarge(1'048'577).description(), "frameTooLarge(bytes: 1048577)");
    EXPECT_EQ(ChannelFailure::io(32).description(), "io(errno: 32)");
    EXPECT_EQ(ChannelFailure::decoding("bad").description(), "decoding(bad)");
}

}  // namespace
}  // namespace lumora::renderingchannel
