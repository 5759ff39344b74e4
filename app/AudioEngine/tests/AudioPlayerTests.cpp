/*
 * Plays sound files through an AudioPlayer on a test rig that takes the engine's place, and
 * compares the rendered frames with the file's samples one by one. Commands to the player take
 * effect on the rig's worker, which rig.settle() waits for, and decoding fills the node in the
 * background. play() therefore settles, waits until enough frames are buffered and only then
 * renders. The states and the requests for output are recorded in order, so a test also notices a
 * report too many.
 */
#include "AudioEngine/AudioPlayer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Audio/GraphEngine.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "PlayerRig.h"

using namespace lumora::audioengine;
using namespace lumora::audioengine::testing;
using namespace lumora::platform::audio;
using lumora::fernhollowlogger::LogLevel;

namespace {

// The test files have this rate as well, so no resampling changes the samples on their way and
// blocks can be compared with ==.
const AudioFormat kGraph(CommonFormat::float32, 48000, 1, false);

// A temporary mono 48 kHz WAV file whose frame i holds offset + i / 65536.
std::vector<float> ramp(std::size_t frames, float offset) {
    // Multiples of 1/65536 below 1 are exact in a float, and no two frames of a file are alike, so
    // a rendered block shows which frame it started at.
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = offset + static_cast<float>(i) / 65536.0F;
    return samples;
}
struct RampFile {
    std::vector<float> samples;
    TemporarySoundFile sound;
    // `sound` is written from `samples`, so `samples` has to stay declared first.
    explicit RampFile(std::size_t frames, float offset = 0) : samples(ramp(frames, offset)), sound(samples, 1, 48000) {}
    std::string url() const { return sound.url(); }
    // Returns frames from `from` up to but not including `from + count`: frames(1000, 500) gives
    // 1000 to 1499. The range is not checked and must lie within the file.
    std::vector<float> frames(std::size_t from, std::size_t count) const {
        return {samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }
};

// A FLAC file whose second half is garbage: decoding fails there.
struct CorruptFile {
    TemporarySoundFile sound;
    CorruptFile() : sound(sine(), 1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) {
        // Opened for reading and writing together, which keeps the contents; writing alone would
        // empty the file. The header and the first half stay intact, so the file opens normally
        // and fails only while it plays.
        std::fstream bytes(sound.path, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(0, std::ios::end);
        const auto size = static_cast<std::streamoff>(bytes.tellg());
        bytes.seekp(size / 2);
        for (int i = 0; i < 2000; ++i) bytes.put(static_cast<char>(0xAB ^ i));
    }
    static std::vector<float> sine() {
        std::vector<float> samples(48000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5F * std::sin(static_cast<float>(i) * 0.01F);
        return samples;
    }
};

// The rig is declared first and so destroyed last, which keeps its worker alive for as long as the
// player exists.
struct AudioPlayerTest : ::testing::Test {
    PlayerRig rig{kGraph};
    StateLog<PlayerState> states;
    AudioPlayer player{"music", states.block(), rig.worker};
    std::shared_ptr<PlayerNode> node;

    void SetUp() override {
        rig.onWorker([&] { player.source()->bind({rig.requests.block()}); });
        attach();
    }
    // What the engine does when it builds its playback graph.
    void attach() {
        rig.onWorker([&] {
            auto made = player.source()->makeNode(kGraph);
            // The concrete type is needed to look at the buffered frames and the volume.
            node = std::dynamic_pointer_cast<PlayerNode>(rig.connect(made));
            player.source()->resume();
        });
        rig.settle();
    }
    // Mimics the engine replacing its graph: the player lets go of its node before the connections
    // are cut, and attach() then gives it a new one. `node` points to the new node afterwards.
    void rebuild() {
        rig.onWorker([&] {
            player.source()->detachNode();
            rig.disconnectAll();
        });
        attach();
    }
    // Renders `frames` once the node has decoded them.
    std::vector<float> play(std::uint32_t frames) {
        // Settling first makes sure that `node` has seen the latest command. Otherwise frames
        // buffered before it could satisfy the wait. Rendering without the wait could catch the
        // node empty and give silence.
        rig.settle();
        waitUntil([&] { return node->bufferedFrames() >= frames; });
        return rig.render(frames);
    }
};

}  // namespace

TEST_F(AudioPlayerTest, PlaysAFileFromItsStartToItsEndAndAgain) {
    RampFile file(4800);
    player.play(file.url(), false);
    rig.settle();
    EXPECT_EQ(player.state(), PlayerState::stopped);  // loading does not start playback
    player.resume();
    EXPECT_EQ(play(4800), file.frames(0, 4800));
    // Renders past the last frame so that the end is noticed. The report of it comes later from
    // another thread, hence the wait.
    rig.render(480);
    waitUntil([&] { return states.reached(PlayerState::finished); });
    rig.settle();
    EXPECT_EQ(states.seen(), (std::vector{PlayerState::playing, PlayerState::finished}));
    // Reaching the end does not withdraw the request for output; of the calls here only stop()
    // does, which gives the single false in the list at the end.
    EXPECT_EQ(rig.requests.seen(), std::vector<bool>{true});

    // The end reset the position: resuming plays the file again from its start.
    player.resume();
    EXPECT_EQ(play(1000), file.frames(0, 1000));

    // A stop forgets the file; resuming alone then plays nothing.
    player.stop();
    player.resume();
    rig.settle();
    // The state follows the command, not the sound: without a file the player still counts as
    // playing and renders silence.
    EXPECT_EQ(player.state(), PlayerState::playing);
    EXPECT_EQ(node->bufferedFrames(), 0U);
    EXPECT_EQ(rig.render(480), std::vector<float>(480, 0.0F));
    EXPECT_EQ(rig.requests.seen(), (std::vector<bool>{true, true, false, true}));
}

TEST_F(AudioPlayerTest, PauseAndResumeContinueAtTheFrameAlsoAcrossRebuilds) {
    RampFile file(48000);
    player.play(file.url(), false);
    player.resume();
    EXPECT_EQ(play(1000), file.frames(0, 1000));
    player.pause();
    rig.settle();
    EXPECT_EQ(player.state(), PlayerState::paused);
    // The silence of a pause does not move the position, so playback goes on at frame 1000 below.
    EXPECT_EQ(rig.render(480), std::vector<float>(480, 0.0F));
    player.resume();
    EXPECT_EQ(play(500), file.frames(1000, 500));

    rebuild();  // while playing
    // The old node may have held frames that were decoded but not yet heard. The position counts
    // rendered frames, 1000 + 500, so the new node starts at 1500 and nothing is skipped.
    EXPECT_EQ(play(500), file.frames(1500, 500));

    player.pause();
    rebuild();  // while paused
    // The engine's own suspend and resume must not undo the user's pause. The list of states below
    // would otherwise hold an extra entry.
    rig.onWorker([&] {
        player.source()->suspend();
        player.source()->resume();
    });
    player.resume();
    EXPECT_EQ(play(700), file.frames(2000, 700));
    EXPECT_EQ(states.seen(), (std::vector{PlayerState::playing, PlayerState::paused, PlayerState::playing,
                                          PlayerState::paused, PlayerState::playing}));
}

TEST_F(AudioPlayerTest, ALoopingFilePlaysWithoutGapsAndNeverFinishes) {
    RampFile file(480);
    player.play(file.url(), true);
    player.resume();
    // Each round has to return the whole file from its first frame, so a gap or a repeated frame
    // at the seam would shift this round or the next.
    for (int round = 0; round < 8; ++round) ASSERT_EQ(play(480), file.samples) << round;
    rig.settle();
    EXPECT_EQ(player.state(), PlayerState::playing);
    EXPECT_EQ(states.seen(), std::vector{PlayerState::playing});
}

TEST_F(AudioPlayerTest, ANewFileReplacesTheOldOneAtOnceWhilePlaying) {
    // The second file starts at 0.5, while the first stays below 0.08, so a leftover frame of the
    // old file would stand out.
    RampFile first(4800), second(2400, 0.5F);
    player.play(first.url(), false);
    player.resume();
    EXPECT_EQ(play(1000), first.frames(0, 1000));
    player.play(second.url(), false);
    // No second resume() is needed: the player was playing and goes on with the new file, and the
    // frames of the first file still queued are dropped.
    EXPECT_EQ(play(2400), second.samples);
    rig.render(480);
    waitUntil([&] { return states.reached(PlayerState::finished); });
    rig.settle();
    // The dropped segment of the first file reported nothing.
    EXPECT_EQ(states.seen(), (std::vector{PlayerState::playing, PlayerState::finished}));
}

TEST_F(AudioPlayerTest, AFileThatCannotBeOpenedIsLoggedAndChangesNothing) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log(LogLevel::error);
    RampFile file(48000);
    player.play(file.url(), false);
    player.resume();
    EXPECT_EQ(play(1000), file.frames(0, 1000));

    const auto dir = std::filesystem::temp_directory_path() / ("audio-player-bad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::mkfifo((dir / "fifo.wav").c_str(), 0600);
    std::ofstream(dir / "text.wav") << "not a sound file";
    const std::vector<std::string> urls{"https://example.invalid/theme.wav", "file://" + (dir / "missing.wav").string(),
                                        "file://" + (dir / "fifo.wav").string(), "file://" + (dir / "text.wav").string(),
                                        "file://" + dir.string(), "file://elsewhere" + file.sound.path.string(),
                                        file.sound.path.string(), "::"};
    // Each of these is asked to loop while the good file plays. A failed open must not touch that
    // file.
    for (const auto& url : urls) player.play(url, true);
    // The files are opened on the worker, so this has to come before the directory is removed, or
    // its cases would all turn into missing files.
    rig.settle();
    std::filesystem::remove_all(dir);

    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), urls.size());
    // rfind() with position 0 matches only at the start, so this checks the prefix and leaves the
    // error text open.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("AUDIO: player file open failed player=music error=", 0), 0U) << line;
    // The file, its position and the state stay.
    EXPECT_EQ(player.state(), PlayerState::playing);
    EXPECT_EQ(play(500), file.frames(1000, 500));
}

TEST_F(AudioPlayerTest, ADecodeErrorEndsTheFileWithOneErrorLine) {
    CorruptFile file;
    // With looping on, a decode error must also end the file rather than start it again, which
    // could repeat the error and its log line without end.
    for (const bool loops : {false, true}) {
        lumora::fernhollowlogger::testing::ScopedCapturingLog log(LogLevel::error);
        player.play(file.sound.url(), loops);
        player.resume();
        rig.settle();
        rig.renderUntil([&] { return player.state() == PlayerState::finished; }, 4800);
        rig.render(48000);  // whatever was queued behind is gone
        rig.settle();
        EXPECT_EQ(log->lines(), std::vector<std::string>{"AUDIO: player file decode failed player=music"}) << loops;
    }
}

TEST_F(AudioPlayerTest, LevelIsClampedAndReachesTheNode) {
    // NAN needs care of its own, since its comparisons are false and a plain clamp would let it
    // through. It counts as 0 here.
    for (const auto& [value, level] : std::vector<std::pair<float, float>>{{2, 1}, {-1, 0}, {0.25F, 0.25F}, {NAN, 0}}) {
        player.setLevel(value);
        rig.settle();
        EXPECT_EQ(player.level(), level) << value;
        EXPECT_EQ(node->volume(), level) << value;
    }
    rebuild();
    // NAN was the last value set, so the kept level is 0.
    EXPECT_EQ(node->volume(), 0.0F);  // a new node starts at the kept level
}
