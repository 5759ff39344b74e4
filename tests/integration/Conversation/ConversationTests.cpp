/*
 * Plays streamed speech through a running renderer, then cuts a second utterance short and checks
 * what is reported. A reader task on the main executor copies each speech event into a vector, and
 * the test polls that vector while feeding audio through the downlink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/integration/Conversation/ConversationHarness.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;

class ConversationTest : public testing::ConversationHarness {
protected:
    void SetUp() override {
        ConversationHarness::SetUp();
        // The lambda captures nothing: the stream and the pointer are coroutine parameters, kept
        // in its frame after the temporary lambda is gone. Spawned before speech starts, so the
        // reader is in place for the first event.
        reader = ck::spawn(main, [](ck::AsyncStream<SpeechEvent> events, std::vector<SpeechEvent>* into) -> ck::Task<void> {
            while (auto event = co_await events.next()) into->push_back(std::move(*event));
        }(speech->events(), &heard));
        ASSERT_TRUE(finish(animation->start()));
        ASSERT_TRUE(finish(animation->waitIsReady()));
        speech->start();
    }

    void TearDown() override {
        // The reader writes into heard through a raw pointer, so it is cancelled before the
        // harness goes.
        reader.cancel();
        ConversationHarness::TearDown();
    }

    bool heardEvent(const SpeechEvent& event) const { return std::find(heard.begin(), heard.end(), event) != heard.end(); }

    std::vector<SpeechEvent> heard;
    ck::TaskHandle<void> reader;
};

TEST_F(ConversationTest, SpeechIsHeardThroughTheRendererAndACutIsReportedWithWhatWasPlayed) {
    loudspeaker.level = 0.25F;
    // 12,000 samples are half a second at 24 kHz, the rate at which the 240,000 below last ten
    // seconds.
    downlink->send({AudioFrame::chunk{"s1", std::vector<float>(12'000, 0.25F)}});
    downlink->send({AudioFrame::completed{"s1"}});
    ASSERT_TRUE(runUntil([&] { return heardEvent({SpeechEvent::Completed{"s1"}}); }));
    EXPECT_EQ(heard.front(), (SpeechEvent{SpeechEvent::Started{"s1"}}));
    ASSERT_TRUE(runUntil([&] { return loudspeaker.heard() >= 12'000; }));  // half a second at 48 kHz, fades aside

    // Ten seconds in one chunk: passed on whole, the engine splits it for the renderer.
    downlink->send({AudioFrame::chunk{"s2", std::vector<float>(240'000, 0.25F)}});
    ASSERT_TRUE(runUntil([&] { return heardEvent({SpeechEvent::Started{"s2"}}); }));
    const auto cut = speech->interrupt();
    ASSERT_TRUE(cut);
    const auto& stop = std::get<SpeechEvent::Interrupted>(cut->value).stop;
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->speechID, "s2");
    ASSERT_TRUE(stop->playedMs);
    EXPECT_GE(*stop->playedMs, 0);
    // Strictly below the chunk's full 10,000 ms, so the cut came before its end.
    EXPECT_LT(*stop->playedMs, 10'000);
    ASSERT_TRUE(runUntil([&] { return heardEvent({SpeechEvent::Interrupted{"s2", std::nullopt}}); }));
    EXPECT_FALSE(heardEvent({SpeechEvent::Completed{"s2"}}));
}

}  // namespace
}  // namespace lumora::core
