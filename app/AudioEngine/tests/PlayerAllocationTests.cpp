// The players' real-time path never allocates: a playback graph with the
// speech player and a file player reading a real sound file, rendered after
// warm-up under a counting operator new.

#include <gtest/gtest.h>

#include "AudioEngine/AudioPlayer.h"
#include "AudioEngine/BufferPlayer.h"
#include "AudioEngineCore/testing/AllocationCounter.h"
#include "PlayerRig.h"

using namespace lumora::audioengine;
using namespace lumora::audioengine::testing;
using namespace lumora::platform::audio;
using lumora::audioenginecore::testing::allocationsDuring;

TEST(PlayerAllocation, RenderingSpeechAndAFileAllocatesNothing) {
    const TemporarySoundFile sound(std::vector<float>(2 * 44100, 0.25F), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    PlayerRig rig(AudioFormat(CommonFormat::float32, 48000, 2, false), 4800);
    const AudioFormat speechFormat(CommonFormat::float32, 24000, 1, true);
    BufferPlayer speech("speech", speechFormat, true, {}, 5, rig.worker);
    AudioPlayer music("music", {}, rig.worker);
    std::shared_ptr<PlayerNode> node;
    rig.onWorker([&] {
        rig.connect(speech.makeNode(speechFormat));
        speech.resume();
        node = std::dynamic_pointer_cast<PlayerNode>(rig.connect(music.source()->makeNode(rig.graph.format())));
        music.source()->resume();
    });
    music.play(sound.url(), true);
    music.resume();
    speech.enqueue(std::vector<float>(48000, 0.1F));
    rig.settle();
    waitUntil([&] { return node->bufferedFrames() >= 48000 && speech.bufferedSamples() >= 48000; });

    for (int i = 0; i < 5; ++i) rig.render(480);
    std::vector<float> left(480), right(480);
    AudioBuffer buffers[2] = {{1, 480 * 4, left.data()}, {1, 480 * 4, right.data()}};
    BufferList list{2, buffers};
    OSStatus error = 0;
    // 5 + 80 quanta stay inside the 48,000 frames already decoded, so the mix
    // holds the file however slowly the decoder refills.
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 80; ++i) rig.graph.render(480, &list, error);
              }),
              0);
    EXPECT_EQ(error, kNoErr);
    EXPECT_NEAR(left[0], 0.35F, 1e-3);  // both players were heard
    speech.interrupt();
    EXPECT_EQ(allocationsDuring([&] { rig.graph.render(480, &list, error); }), 0);  // the fade-out
}
