/*
 * Drives a BufferPlayer through a render rig and checks the exact samples, the reported states and
 * the rendered duration. Audio takes two steps: enqueue leaves it pending, then a pump moves it
 * into the ring that a render reads. The tests therefore wait on bufferedSamples before they
 * render; without that wait a render could find the ring still empty and give silence. State
 * reports can arrive after the call that caused them, so the tests settle the rig before they
 * compare the whole list.
 */
#include "AudioEngine/BufferPlayer.h"

#include <gtest/gtest.h>

#include "Audio/GraphEngine.h"
#include "PlayerRig.h"

using namespace lumora::audioengine;
using namespace lumora::audioengine::testing;
using namespace lumora::platform::audio;

namespace {

// The speech format; 10 ms is 240 samples.
const AudioFormat kSpeech(CommonFormat::float32, 24000, 1, false);
constexpr std::int64_t kFade = 240;

// Each test gets one rig and one log of state reports. A test that makes several players in a loop
// shares both between them, so it disconnects the old player's node before the next round.
struct BufferPlayerTest : ::testing::Test {
    PlayerRig rig{kSpeech};
    StateLog<PlaybackState> states;

    // Returns a player that is ready to play: the request callback is bound, the node is connected
    // to the rig, and only then is it resumed. `seconds` sizes the ring, so 5 s at 24000 Hz asks
    // for 120000 samples; `flushes` decides whether a restart drops the audio already in the ring.
    std::shared_ptr<BufferPlayer> make(double seconds = 5, bool flushes = true) {
        auto player = std::make_shared<BufferPlayer>("speech", kSpeech, flushes, states.block(), seconds, rig.worker);
        player->bind({rig.requests.block()});
        rig.connect(player->makeNode(kSpeech));
        player->resume();
        return player;
    }
    // Empty renders nudge the pump as the graph's steady renders do in use.
    void waitBuffered(const BufferPlayer& player, std::int64_t samples) {
        // The count must match exactly, so callers pass what the ring should hold: the samples
        // pushed, or the capacity when more than that is waiting. A render of 0 frames takes
        // nothing out, so polling does not disturb the count.
        waitUntil([&] {
            rig.render(0);
            return player.bufferedSamples() == samples;
        });
    }
};

std::vector<float> constant(std::size_t count, float value) { return std::vector<float>(count, value); }

}  // namespace

TEST_F(BufferPlayerTest, PlaysPushedPiecesInOrderThenFinishes) {
    auto player = make();
    EXPECT_GE(player->ringCapacity(), 120000);
    // A null pointer or a zero count is no audio: the player must stay idle, and the state list at
    // the end shows no extra report.
    player->enqueue(nullptr, 0);
    const float none[1] = {0.5F};
    player->enqueue(none, 0);
    EXPECT_EQ(player->state(), PlaybackState::idle);

    const std::vector<float> first{0.1F, 0.2F, 0.3F};
    player->enqueue(first.data(), static_cast<std::int64_t>(first.size()));
    player->enqueue(std::vector<float>{0.4F, 0.5F});
    auto buffer = PCMBuffer::make(kSpeech, 4);
    buffer->setFrameLength(2);
    static_cast<float*>(buffer->mutableBufferList()->buffers[0].data)[0] = 0.6F;
    static_cast<float*>(buffer->mutableBufferList()->buffers[0].data)[1] = 0.7F;
    player->enqueue(*buffer);
    // Buffers in another format are ignored.
    player->enqueue(*PCMBuffer::make(AudioFormat(CommonFormat::float32, 48000, 1, false), 4));
    // Room for 4 frames but a frame length of 0, so this adds nothing. The ring ends up with 3 + 2
    // + 2 = 7 samples.
    auto empty = PCMBuffer::make(kSpeech, 4);
    player->enqueue(*empty);
    EXPECT_EQ(player->state(), PlaybackState::playing);
    waitBuffered(*player, 7);

    const auto out = rig.render(10);
    // Ten samples are asked for and seven exist, so three zeros pad the end. The padding does not
    // count as rendered: the duration below is 7 / 24000.
    const std::vector<float> expected{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F, 0, 0, 0};
    EXPECT_EQ(out, expected);
    rig.renderUntil([&] { return states.reached(PlaybackState::finished); });
    rig.settle();
    EXPECT_EQ(states.seen(), (std::vector{PlaybackState::playing, PlaybackState::finished}));
    EXPECT_DOUBLE_EQ(*player->renderedDuration(), 7.0 / 24000);
}

TEST_F(BufferPlayerTest, VolumeScalesEverySampleWithinZeroToOne) {
    auto player = make();
    // Pairs of requested volume and expected gain: 2 is clamped to 1 and -1 to 0. Each round
    // renders exactly the 4 samples it pushed, so nothing is left over for the next volume.
    for (const auto& [volume, gain] : std::vector<std::pair<float, float>>{{0.5F, 0.5F}, {2, 1}, {-1, 0}, {1, 1}}) {
        player->setVolume(volume);
        player->enqueue(constant(4, 0.8F));
        waitBuffered(*player, 4);
        EXPECT_EQ(rig.render(4), constant(4, 0.8F * gain)) << volume;
    }
}

TEST_F(BufferPlayerTest, InterruptFadesOutOverTenMillisecondsThenDropsTheRest) {
    auto player = make();
    player->enqueue(constant(24000, 1.0F));
    waitBuffered(*player, 24000);
    EXPECT_EQ(rig.render(100), constant(100, 1.0F));
    const double before = *player->renderedDuration();

    player->interrupt();
    EXPECT_EQ(player->state(), PlaybackState::interrupted);
    // One render longer than the fade: the ramp, then silence, and the ring is emptied.
    const auto out = rig.render(480);
    // The gain is 240/240 on the first sample, 120/240 = 0.5 at i = 120 and 1/240 at i = 239.
    for (std::int64_t i = 0; i < kFade; ++i) ASSERT_FLOAT_EQ(out[i], static_cast<float>(kFade - i) / kFade) << i;
    for (std::size_t i = kFade; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0F) << i;
    EXPECT_EQ(player->bufferedSamples(), 0);
    rig.renderUntil([&] { return states.reached(PlaybackState::idle); });
    rig.settle();
    EXPECT_EQ(states.seen(), (std::vector{PlaybackState::playing, PlaybackState::interrupted, PlaybackState::idle}));
    // Of the 480 samples rendered, the 240 faded ones count; the silence after them and the
    // dropped rest of the stream do not.
    EXPECT_DOUBLE_EQ(*player->renderedDuration() - before, 240.0 / 24000);

    // The next stream plays at full gain and the duration keeps growing.
    player->enqueue(constant(10, 0.5F));
    waitBuffered(*player, 10);
    EXPECT_EQ(rig.render(10), constant(10, 0.5F));
    // 100 before the interrupt + 240 faded + 10 new = 350 samples.
    EXPECT_DOUBLE_EQ(*player->renderedDuration(), 350.0 / 24000);
}

TEST_F(BufferPlayerTest, AudioPushedDuringAFadeFollowsIt) {
    auto player = make();
    player->enqueue(constant(2400, 1.0F));
    waitBuffered(*player, 2400);
    // Nothing is rendered between the interrupt and the checks, so the fade has not advanced and
    // the old 2400 samples are still in the ring. The new push turns the state back to playing,
    // but it must neither cancel the fade nor be dropped together with the old audio.
    player->interrupt();
    player->enqueue(constant(100, 0.25F));
    EXPECT_EQ(player->state(), PlaybackState::playing);
    // The pump leaves the new audio pending while the fade runs.
    EXPECT_EQ(player->bufferedSamples(), 2400);

    const auto fade = rig.render(480);
    EXPECT_FLOAT_EQ(fade[0], 1.0F);
    EXPECT_EQ(fade[kFade], 0.0F);
    waitBuffered(*player, 100);
    EXPECT_EQ(rig.render(100), constant(100, 0.25F));
    rig.renderUntil([&] { return player->state() == PlaybackState::finished; });
}

TEST_F(BufferPlayerTest, AnUnderrunEndsAFadeAtOnce) {
    auto player = make();
    player->enqueue(constant(100, 1.0F));
    waitBuffered(*player, 100);
    player->interrupt();
    // The ring runs dry after 100 samples, when the ramp has come down to 141/240. The 140 steps
    // that remain must not carry over to the next audio.
    const auto out = rig.render(300);
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[i], static_cast<float>(kFade - i) / kFade) << i;
    player->enqueue(constant(300, 1.0F));
    waitBuffered(*player, 300);
    EXPECT_EQ(rig.render(300), constant(300, 1.0F));  // no fade left over
}

TEST_F(BufferPlayerTest, ARestartFlushesAndFadesInOnlyWhenAsked) {
    for (const bool flushes : {true, false}) {
        auto player = make(5, flushes);
        player->enqueue(constant(1000, 1.0F));
        waitBuffered(*player, 1000);
        // Leaves 1000 old samples in the ring across the restart, which is what the two modes
        // treat differently.
        player->suspend();
        player->resume();  // the engine restarted the node
        player->enqueue(constant(480, 1.0F));
        const auto out = rig.render(480);
        if (flushes) {
            // The first render after the restart gives silence even though audio was pushed before
            // it: it empties the ring, and the new samples enter afterwards.
            EXPECT_EQ(out, constant(480, 0.0F));  // the old audio is gone; the new follows
            waitBuffered(*player, 480);
            const auto faded = rig.render(480);
            // The fade-in begins at zero gain and reaches 1 at sample 240, the reverse of the
            // interrupt ramp.
            for (std::int64_t i = 0; i < kFade; ++i) ASSERT_FLOAT_EQ(faded[i], static_cast<float>(i) / kFade) << i;
            for (std::size_t i = kFade; i < faded.size(); ++i) ASSERT_EQ(faded[i], 1.0F) << i;
        } else {
            // Without flushing, the old samples play on at full gain, with no gap and no fade.
            EXPECT_EQ(out, constant(480, 1.0F));
        }
        rig.disconnectAll();
    }
}

TEST_F(BufferPlayerTest, ANodeMadeAgainAfterADetachFlushes) {
    auto player = make();
    player->enqueue(constant(1000, 1.0F));
    waitBuffered(*player, 1000);
    // The 1000 samples were meant for the old node. The player itself lives on, so the new node
    // must start by dropping them.
    player->detachNode();
    rig.disconnectAll();
    rig.connect(player->makeNode(kSpeech));
    player->resume();
    EXPECT_EQ(rig.render(100), constant(100, 0.0F));
}

TEST_F(BufferPlayerTest, TheRingRefillsOnceHalfIsPlayedWithoutLosingASample) {
    auto player = make(0.1);
    // Read back from the player instead of computed, because the ring may be larger than the 0.1 s
    // asked for.
    const auto capacity = player->ringCapacity();
    std::vector<float> ramp(static_cast<std::size_t>(3 * capacity));
    // Each sample holds its own index, so a lost, repeated or swapped sample shows up in the final
    // comparison.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    player->enqueue(ramp);
    waitBuffered(*player, capacity);
    std::vector<float> played;
    while (played.size() < ramp.size()) {
        // Half the ring is played: the render wakes the pump, which fills it up again.
        const auto half = rig.render(static_cast<std::uint32_t>(capacity / 2));
        played.insert(played.end(), half.begin(), half.end());
        const auto left = static_cast<std::int64_t>(ramp.size() - played.size());
        // The ring is full again while enough audio waits: after the first half 2.5 capacities are
        // left, so it holds one capacity. After the fifth half only half a capacity is left, and
        // that is the count to wait for.
        if (left > 0) waitBuffered(*player, std::min(capacity, left));
    }
    EXPECT_EQ(played, ramp);
}

TEST_F(BufferPlayerTest, AnOverlongBacklogKeepsTheNewestChunks) {
    struct Case {
        std::int64_t older;
        std::int64_t newest;
        float first;  // what plays first once the fade is over
    };
    // 7,864,320 unplayed samples may wait; one more drops the older chunks.
    const std::int64_t limit = 7'864'320;
    // In order: exactly at the limit, so the older chunk stays; one sample over, so it is dropped;
    // far below the limit; and a single chunk that is itself over the limit, which is still played
    // because it is the newest.
    for (const auto& c : {Case{limit - 200, 200, 0.25F}, Case{limit - 199, 200, 0.5F}, Case{100, 200, 0.25F},
                          Case{0, limit + 10, 0.5F}}) {
        auto player = make(0.1);
        player->enqueue(constant(10, 1.0F));
        waitBuffered(*player, 10);
        // A running fade holds the pump, so everything below stays pending.
        player->interrupt();
        if (c.older > 0) player->enqueue(constant(static_cast<std::size_t>(c.older), 0.25F));
        player->enqueue(constant(static_cast<std::size_t>(c.newest), 0.5F));
        rig.render(kFade);
        // How much the pump has moved so far does not matter here, since the first sample alone
        // tells which chunk survived.
        waitUntil([&] { return player->bufferedSamples() > 0; });
        EXPECT_EQ(rig.render(1)[0], c.first) << c.older;
        rig.disconnectAll();
    }
}

TEST_F(BufferPlayerTest, StopAndInterruptOutsidePlaying) {
    auto player = make();
    player->start();
    rig.settle();
    EXPECT_EQ(rig.requests.seen(), std::vector<bool>{true});

    player->interrupt();  // idle: nothing
    player->stop();       // idle: the request is let go, no report
    rig.settle();
    EXPECT_EQ(player->state(), PlaybackState::idle);
    EXPECT_TRUE(states.seen().empty());
    EXPECT_EQ(rig.requests.seen(), (std::vector<bool>{true, false}));

    player->enqueue(constant(5, 1.0F));
    waitBuffered(*player, 5);
    rig.render(5);
    rig.renderUntil([&] { return player->state() == PlaybackState::finished; });
    player->interrupt();  // finished: nothing
    EXPECT_EQ(player->state(), PlaybackState::finished);
    player->stop();
    rig.settle();
    EXPECT_EQ(player->state(), PlaybackState::idle);
    EXPECT_EQ(states.seen(), (std::vector{PlaybackState::playing, PlaybackState::finished, PlaybackState::idle}));

    // Stopping while playing interrupts first.
    player->enqueue(constant(5000, 1.0F));
    player->stop();
    rig.settle();
    EXPECT_EQ(player->state(), PlaybackState::idle);
    EXPECT_EQ(states.seen().back(), PlaybackState::idle);
    // The report before the last one proves that a stop during playback passes through interrupted
    // on its way to idle.
    EXPECT_EQ(states.seen()[states.seen().size() - 2], PlaybackState::interrupted);
}

TEST(BufferPlayer, InterleavedFramesCountWholeFramesAndTheNodeRefusesNothingItCanPlay) {
    // Declared before the player, which uses the rig's worker, so that it is destroyed after it.
    // The rig renders separate channels while the player is fed interleaved samples.
    PlayerRig rig(AudioFormat(CommonFormat::float32, 48000, 2, false));
    const AudioFormat stereo(CommonFormat::float32, 48000, 2, true);
    BufferPlayer player("onboarding reply", stereo, false, {}, 60, rig.worker);
    EXPECT_EQ(player.ringCapacity(), BufferPlayer::maximumRingSamples);  // 60 s is capped
    rig.connect(player.makeNode(stereo));
    player.resume();
    // Five samples are two stereo frames and one odd sample. The ring counts samples, hence 5
    // below, while rendering counts frames.
    player.enqueue(std::vector<float>{0.1F, -0.1F, 0.2F, -0.2F, 0.3F});
    waitUntil([&] { return player.bufferedSamples() == 5; });
    const auto left = rig.render(3);
    EXPECT_FLOAT_EQ(left[0], 0.1F);
    EXPECT_FLOAT_EQ(left[1], 0.2F);
    EXPECT_DOUBLE_EQ(*player.renderedDuration(), 2.0 / 48000);  // the odd sample is not a whole frame
}
