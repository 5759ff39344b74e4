/*
 * Pins down how raw 16-bit audio becomes floats, which formats the two directions of the link
 * share, and when two audio frames count as equal.
 */
#include <gtest/gtest.h>

#include "PipecatTransportWebsocket/AudioLink.h"
#include "PipecatTransportWebsocket/AudioRawFrame.h"

namespace lumora::pipecattransportwebsocket {
namespace {

TEST(AudioRawFrame, FloatSamplesReadTheFirstChannel) {
    struct Case {
        const char* name;
        AudioRawFrame frame;
        std::vector<float> expected;
    };
    // Samples are little-endian and divided by 32767, so 0xFF 0x7F is 32767 and gives 1.0. With
    // two channels a sample needs four whole bytes, which is why two bytes give none.
    const Case cases[] = {
        {"oddByteIgnored", {0, {0xFF, 0x7F, 0x01}, 24000, 1}, {1.0f}},
        {"twoBytesTwoChannels", {0, {0xFF, 0x7F}, 24000, 2}, {}},
        {"fourBytesTwoChannels", {0, {0x00, 0x00, 0xFF, 0x7F}, 24000, 2}, {0.0f}},
        {"zeroChannelsIsMono", {0, {0xFF, 0x7F, 0x00, 0x00}, 24000, 0}, {1.0f, 0.0f}},
        {"empty", {0, {}, 24000, 1}, {}},
        {"extremes", {0, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}, 24000, 1},
         {1.0f, 0.0f, static_cast<float>(-32768 / 32767.0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame.floatSamples(), c.expected);
    }
    // The lowest value, -32768, lands slightly below -1 and is not clamped.
    const AudioRawFrame lowest{0, {0x00, 0x80}, 24000, 1};
    EXPECT_LT(lowest.floatSamples()[0], -1.0f);
}

TEST(AudioLink, SharedFormatsAreOneObjectEach) {
    // Comparing the pointers shows that repeated calls hand out the same object, not just equal
    // ones.
    EXPECT_EQ(uplinkFormat().get(), uplinkFormat().get());
    EXPECT_EQ(downlinkFormat().get(), downlinkFormat().get());
    EXPECT_EQ(*uplinkFormat(), (AudioFormat{AudioFormat::SampleType::int16, 16000, 1, true}));
    EXPECT_EQ(*downlinkFormat(), (AudioFormat{AudioFormat::SampleType::float32, 24000, 1, false}));
}

TEST(AudioFrame, EqualityComparesCaseIdAndSamples) {
    const AudioFrame a{AudioFrame::chunk{"s", {0.5f}}};
    EXPECT_EQ(a, (AudioFrame{AudioFrame::chunk{"s", {0.5f}}}));
    EXPECT_NE(a, (AudioFrame{AudioFrame::chunk{"s", {0.5f, 0.5f}}}));
    // The same id and no samples still differ, because the alternatives differ.
    EXPECT_NE((AudioFrame{AudioFrame::chunk{"s", {}}}), (AudioFrame{AudioFrame::completed{"s"}}));
}

}  // namespace
}  // namespace lumora::pipecattransportwebsocket
