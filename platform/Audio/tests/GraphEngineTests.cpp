/*
 * Renders a GraphEngine by hand and compares the mixed samples, the clocks and the reports about
 * pending audio with worked values. Nodes must be attached to an enabled engine before they are
 * connected to the main mixer, and the engine must be started before it renders or a player plays.
 * SourceNodes make their samples in a callback, while PlayerNodes buffer segments of an AudioFile,
 * so tests wait for bufferedFrames before they render and compare. The fixture supplies a started
 * engine, and temporary WAV files supply known audio.
 */
#include "Audio/GraphEngine.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioException.h"

using namespace lumora::platform::audio;

namespace {

const AudioFormat kGraph(CommonFormat::float32, 48000, 2, false);
constexpr std::uint32_t kMaximum = 4800;

// The graph's output: two channels of `frames` floats.
struct Mix {
    std::vector<float> left, right;
    AudioBuffer buffers[2];
    BufferList list{2, buffers};
    // Buffer sizes are in bytes: 480 frames make 1920 for each channel.
    explicit Mix(std::uint32_t frames) : left(frames), right(frames) {
        buffers[0] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), left.data()};
        buffers[1] = {1, static_cast<std::uint32_t>(frames * sizeof(float)), right.data()};
    }
};

// Fills by byte size rather than by `frames`, so interleaved and separate channels both come out
// full. The format must be float32. No callback tells whether audio is waiting, which the engine
// takes as a possible yes.
std::shared_ptr<SourceNode> constantSource(const AudioFormat& format, float value) {
    return std::make_shared<SourceNode>(format, [value](bool&, const AudioTimeStamp&, std::uint32_t frames, BufferList& out) {
        for (std::uint32_t b = 0; b < out.numberBuffers; ++b) {
            auto* samples = static_cast<float*>(out[b].data);
            std::fill_n(samples, out[b].dataByteSize / sizeof(float), value);
        }
        (void)frames;
        return kNoErr;
    });
}

struct RunningEngine : ::testing::Test {
    GraphEngine engine;
    void SetUp() override {
        engine.enableManualRendering(kGraph, kMaximum);
        engine.start();
    }
    // The order matters: connecting a node that is not attached throws.
    void connect(const std::shared_ptr<GraphNode>& node) {
        engine.attach(node);
        engine.connectToMainMixer(node);
    }
    Mix render(std::uint32_t frames) {
        Mix mix(frames);
        // Starts at 1 so that the check below shows the engine reported kNoErr itself.
        OSStatus error = 1;
        EXPECT_EQ(engine.render(frames, &mix.list, error), ManualRenderingStatus::success);
        EXPECT_EQ(error, kNoErr);
        return mix;
    }
};

// A temporary mono or stereo WAV file of the given samples.
struct WavFile {
    std::filesystem::path path;
    WavFile(const std::vector<float>& interleaved, int channels, int rate) {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // files within one process apart.
        path = std::filesystem::temp_directory_path() / ("graph-engine-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(counter()++) + ".wav");
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // The count is in frames: 88200 stereo samples are 44100 frames.
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
        // Closing completes the file, so it can be opened for reading once the constructor
        // returns.
        sf_close(file);
    }
    ~WavFile() { std::filesystem::remove(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// Polls for at most ten seconds. The condition is called once more after it has held, so it must
// stay true and bear being repeated. A failed assertion here leaves this helper, not the test that
// called it.
void waitFor(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(ready());
}

}  // namespace

TEST(GraphEngineTest, RefusesMisuseWithAudioException) {
    const AudioFormat interleaved(CommonFormat::float32, 48000, 2, true);
    const AudioFormat integer(CommonFormat::int16, 48000, 2, false);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Each case builds its own objects, so one refusal cannot affect the next.
    const std::vector<Case> cases = {
        {"interleaved graph format", [&] { GraphEngine().enableManualRendering(interleaved, 512); }},
        {"integer graph format", [&] { GraphEngine().enableManualRendering(integer, 512); }},
        {"zero maximum frames", [&] { GraphEngine().enableManualRendering(kGraph, 0); }},
        {"start before enabling", [&] { GraphEngine().start(); }},
        {"attach before enabling", [&] { GraphEngine().attach(constantSource(kGraph, 0)); }},
        {"attach twice",
         [&] {
             GraphEngine engine;
             engine.enableManualRendering(kGraph, 512);
             auto node = constantSource(kGraph, 0);
             engine.attach(node);
             engine.attach(node);
         }},
        {"connect unattached",
         [&] {
             GraphEngine engine;
             engine.enableManualRendering(kGraph, 512);
             engine.connectToMainMixer(constantSource(kGraph, 0));
         }},
        {"detach unattached",
         [&] {
             GraphEngine engine;
             engine.enableManualRendering(kGraph, 512);
             engine.detach(constantSource(kGraph, 0));
         }},
        {"schedule on unattached player",
         [&] { PlayerNode().scheduleSegment(nullptr, 0, 1, nullptr); }},
        {"play on a stopped engine",
         [&] {
             // Enabled and attached but never started, so play is what throws.
             GraphEngine engine;
             engine.enableManualRendering(kGraph, 512);
             auto player = std::make_shared<PlayerNode>();
             engine.attach(player);
             player->play();
         }},
        {"source of an unknown sample type",
         [&] { SourceNode(AudioFormat(StreamDescription{.sampleRate = 48000, .formatID = fourCC("aac "), .channelsPerFrame = 2}), {}); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.call(), AudioException) << c.name;
}

TEST_F(RunningEngine, RefusesRendersItCannotServe) {
    // Large enough for the frames asked, so the engine's maximum is the one rule broken here.
    Mix mix(kMaximum + 1);
    OSStatus error = 0;
    EXPECT_EQ(engine.render(kMaximum + 1, &mix.list, error), ManualRenderingStatus::error);
    EXPECT_EQ(error, kParamErr);
    EXPECT_EQ(engine.render(16, nullptr, error), ManualRenderingStatus::error);
    // Eight frames of room for a render of sixteen.
    Mix short_(8);
    EXPECT_EQ(engine.render(16, &short_.list, error), ManualRenderingStatus::error);
    engine.stop();
    EXPECT_EQ(engine.render(16, &mix.list, error), ManualRenderingStatus::error);
}

TEST_F(RunningEngine, MixesNodesWithTheirVolumesAndTheOutputVolume) {
    auto a = constantSource(kGraph, 0.25F);
    auto b = constantSource(kGraph, 0.5F);
    connect(a);
    connect(b);
    b->setVolume(0.5F);
    engine.mainMixer().setOutputVolume(2);  // clamped to 1
    // 0.25 + 0.5 x 0.5 = 0.5, with the output volume held at 1.
    auto mix = render(64);
    EXPECT_FLOAT_EQ(mix.left[10], 0.5F);
    EXPECT_FLOAT_EQ(mix.right[63], 0.5F);

    engine.mainMixer().setOutputVolume(0.5F);
    EXPECT_FLOAT_EQ(render(64).left[0], 0.25F);

    engine.detach(a);
    EXPECT_EQ(engine.attachedCount(), 1U);
    // Just b is left: 0.5 x 0.5 node volume x 0.5 output volume = 0.125.
    EXPECT_FLOAT_EQ(render(64).left[0], 0.125F);
    // The time is that of the last block's first frame: three blocks of 64 start at 0, 64 and 128.
    EXPECT_EQ(b->lastRenderTime().sampleTime, 128);
    EXPECT_FALSE(a->lastRenderTime().sampleTimeValid);
}

TEST_F(RunningEngine, NeverWritesANonFiniteSample) {
    // A volume of 0 does not silence these values by multiplication alone, since infinity or NaN
    // times 0 is NaN.
    const struct {
        float value;
        float outputVolume;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::max(), 1},  // overflows when summed with itself
    };
    for (const auto& c : cases) {
        GraphEngine local;
        local.enableManualRendering(kGraph, kMaximum);
        local.start();
        // Two nodes of the same value, so the largest float overflows to infinity in the sum.
        for (int i = 0; i < 2; ++i) {
            auto node = constantSource(kGraph, c.value);
            local.attach(node);
            local.connectToMainMixer(node);
        }
        local.mainMixer().setOutputVolume(c.outputVolume);
        Mix mix(32);
        OSStatus error = 0;
        ASSERT_EQ(local.render(32, &mix.list, error), ManualRenderingStatus::success);
        for (float v : mix.left) EXPECT_TRUE(std::isfinite(v)) << c.value;
        for (float v : mix.right) EXPECT_TRUE(std::isfinite(v)) << c.value;
    }
}

TEST_F(RunningEngine, ConvertsEachNodeToTheGraphFormat) {
    const AudioFormat speech(CommonFormat::float32, 24000, 1, true);
    const AudioFormat cdStereo(CommonFormat::int16, 44100, 2, true);
    auto voice = constantSource(speech, 0.5F);
    auto pcm = std::make_shared<SourceNode>(cdStereo, [](bool&, const AudioTimeStamp&, std::uint32_t, BufferList& out) {
        // Interleaved samples share one buffer, so filling the first covers both channels.
        auto* samples = static_cast<std::int16_t*>(out[0].data);
        std::fill_n(samples, out[0].dataByteSize / sizeof(std::int16_t), std::int16_t{8192});  // 0.25
        return kNoErr;
    });
    connect(voice);
    connect(pcm);
    for (int i = 0; i < 10; ++i) render(480);  // past the resamplers' latency
    auto mix = render(480);
    // The mono voice reaches both sides at 0.5, and 8192 / 32768 adds 0.25.
    EXPECT_NEAR(mix.left[240], 0.75F, 1e-3);
    EXPECT_NEAR(mix.right[479], 0.75F, 1e-3);
}

TEST_F(RunningEngine, SilentOrFailingSourcesRenderSilence) {
    auto silent = std::make_shared<SourceNode>(kGraph, [](bool& silence, const AudioTimeStamp&, std::uint32_t, BufferList& out) {
        // Samples are written before silence is reported, to show that the flag wins over the
        // buffer's contents. The failing source below does the same with its error status.
        std::fill_n(static_cast<float*>(out[0].data), 4, 1.0F);
        silence = true;
        return kNoErr;
    });
    auto failing = std::make_shared<SourceNode>(kGraph, [](bool&, const AudioTimeStamp&, std::uint32_t, BufferList& out) {
        std::fill_n(static_cast<float*>(out[0].data), 4, 1.0F);
        return kParamErr;
    });
    connect(silent);
    connect(failing);
    auto mix = render(16);
    EXPECT_EQ(mix.left, std::vector<float>(16, 0.0F));
}

TEST_F(RunningEngine, PlayerPlaysSegmentsInOrderAndCompletesEachAfterItsLastFrame) {
    std::vector<float> ramp(4000);
    // Each frame has a value of its own, so a segment read from the wrong place shows up at once.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8000.0F;
    WavFile wav(ramp, 1, 48000);
    auto file = std::make_shared<AudioFile>(wav.path.string());
    EXPECT_EQ(file->length(), 4000);

    auto player = std::make_shared<PlayerNode>();
    connect(player);
    // A promise can be set once, so a second completion of the same segment would throw.
    std::promise<void> firstDone, secondDone;
    player->scheduleSegment(file, 1000, 1000, [&](bool failed) {
        EXPECT_FALSE(failed);
        firstDone.set_value();
    });
    player->scheduleSegment(file, 3500, 100000, [&](bool failed) {
        EXPECT_FALSE(failed);
        secondDone.set_value();
    });  // clipped at the end
    player->play();
    // 1000 frames of the first segment and the 500 left after frame 3500 of a 4000 frame file.
    // Rendering earlier could put silence where samples are expected.
    waitFor([&] { return player->bufferedFrames() == 1500; });

    std::vector<float> left;
    // Four blocks are 1920 frames: 1500 of audio, then 420 of silence.
    for (int i = 0; i < 4; ++i) {
        auto mix = render(480);
        EXPECT_EQ(mix.left, mix.right);
        left.insert(left.end(), mix.left.begin(), mix.left.end());
    }
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(left[i], ramp[1000 + i]) << i;
    for (std::size_t i = 0; i < 500; ++i) ASSERT_FLOAT_EQ(left[1000 + i], ramp[3500 + i]) << i;
    for (std::size_t i = 1500; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0F) << i;
    // Waits for both completions, whose callbacks refer to the promises on this stack.
    firstDone.get_future().get();
    secondDone.get_future().get();
    // The player's clock counts the silence after its last segment too, so it shows 1920 and not
    // 1500.
    EXPECT_EQ(player->playerTime()->sampleTime, 1920);
    EXPECT_EQ(player->playerTime()->sampleRate, 48000);
}

TEST_F(RunningEngine, StoppedPlayerDropsItsSegmentsAndStartsAgainFromZero) {
    WavFile wav(std::vector<float>(9600, 0.5F), 1, 48000);
    auto file = std::make_shared<AudioFile>(wav.path.string());
    auto player = std::make_shared<PlayerNode>();
    connect(player);
    player->scheduleSegment(file, 0, 9600, nullptr);
    player->play();
    waitFor([&] { return player->bufferedFrames() == 9600; });
    EXPECT_FLOAT_EQ(render(480).left[0], 0.5F);
    // Most of the file is still buffered here: 480 of 9600 frames have been rendered.
    player->stop();
    EXPECT_EQ(player->bufferedFrames(), 0U);
    EXPECT_EQ(player->playerTime()->sampleTime, 0);
    EXPECT_EQ(render(480).left, std::vector<float>(480, 0.0F));

    // A fresh segment after the stop plays from its own start.
    player->scheduleSegment(file, 9000, 600, nullptr);
    player->play();
    waitFor([&] { return player->bufferedFrames() == 600; });
    EXPECT_FLOAT_EQ(render(480).left[0], 0.5F);
}

TEST_F(RunningEngine, TellsWhetherANodeHasAudioToPlayAndWakesForAPlayersNewAudio) {
    int wakes = 0;
    engine.setWakeHandler([&] { ++wakes; });
    render(480);
    EXPECT_FALSE(engine.hadAudioToPlay());  // no node

    std::atomic<bool> queued{false};
    // The render callback reports silence every time, so the answer below can come just from the
    // last argument, which reads `queued`.
    auto speech = std::make_shared<SourceNode>(
        kGraph, [](bool& isSilence, const AudioTimeStamp&, std::uint32_t, BufferList&) {
            isSilence = true;
            return kNoErr;
        },
        [&] { return queued.load(); });
    speech->wakeOutput();
    EXPECT_EQ(wakes, 0);  // not attached
    connect(speech);
    render(480);
    EXPECT_FALSE(engine.hadAudioToPlay());
    queued = true;
    speech->wakeOutput();
    EXPECT_EQ(wakes, 1);
    render(480);
    EXPECT_TRUE(engine.hadAudioToPlay());
    queued = false;
    render(480);
    EXPECT_FALSE(engine.hadAudioToPlay());

    // A file player has audio from `play` until its last segment's last frame is rendered.
    WavFile wav(std::vector<float>(960, 0.5F), 1, 48000);
    auto file = std::make_shared<AudioFile>(wav.path.string());
    auto player = std::make_shared<PlayerNode>();
    connect(player);
    // Scheduling alone wakes nobody; play does, as the count goes from 1 to 2.
    player->scheduleSegment(file, 0, 960, nullptr);
    EXPECT_EQ(wakes, 1);  // scheduled, not playing
    render(480);
    EXPECT_FALSE(engine.hadAudioToPlay());
    player->play();
    EXPECT_EQ(wakes, 2);
    waitFor([&] { return player->bufferedFrames() == 960; });
    render(480);
    EXPECT_TRUE(engine.hadAudioToPlay());
    // Each poll renders a block, since the player runs out just by being rendered. The wait also
    // lets the end of the segment be noticed late.
    waitFor([&] {
        render(480);
        return !engine.hadAudioToPlay();
    });
    // The player was never stopped, so a new segment wakes the output without another play.
    player->scheduleSegment(file, 0, 960, nullptr);
    EXPECT_EQ(wakes, 3);
    render(480);
    EXPECT_TRUE(engine.hadAudioToPlay());
    player->stop();
    render(480);
    EXPECT_FALSE(engine.hadAudioToPlay());

    // A node that cannot tell may always have audio.
    connect(constantSource(kGraph, 0.0F));
    // The source gives zeros, yet it counts as having audio because it has no callback to say
    // otherwise.
    render(480);
    EXPECT_TRUE(engine.hadAudioToPlay());
}

TEST_F(RunningEngine, PlayerConvertsFilesOfAnotherRateAndLayout) {
    std::vector<float> stereo(2 * 44100);
    // Opposite signs on the two sides reveal channels that were swapped or mixed together.
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        stereo[i] = 0.25F;
        stereo[i + 1] = -0.25F;
    }
    WavFile wav(stereo, 2, 44100);
    auto file = std::make_shared<AudioFile>(wav.path.string());
    auto player = std::make_shared<PlayerNode>();
    connect(player);
    player->scheduleSegment(file, 0, 44100, nullptr);
    player->play();
    // One second of file becomes about 48000 frames at the graph's rate; a tenth of that covers
    // the two renders below.
    waitFor([&] { return player->bufferedFrames() > 4800; });
    // This block is thrown away so that the resampler's start does not disturb the comparison.
    render(480);
    auto mix = render(480);
    EXPECT_NEAR(mix.left[100], 0.25F, 1e-3);
    EXPECT_NEAR(mix.right[100], -0.25F, 1e-3);
}

TEST(AudioFileTest, RefusesWhatIsNotARegularSoundFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("audio-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo.wav";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // the refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The name ends like a sound file's but the content is plain text, so the extension cannot
    // decide.
    const auto text = dir / "notes.wav";
    { std::ofstream(text) << "not audio at all"; }
    for (const auto& path : {fifo, text, dir / "missing.wav", dir}) EXPECT_THROW(AudioFile(path.string()), AudioException) << path;
    std::filesystem::remove_all(dir);
}

TEST_F(RunningEngine, NodesComeAndGoWhileAnotherThreadRenders) {
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    // Renders without pause while the main thread changes the graph. It has its own Mix, and the
    // counter tells the main thread how far it has got.
    std::thread renderer([&] {
        Mix mix(256);
        OSStatus error = 0;
        while (!done.load()) {
            engine.render(256, &mix.list, error);
            renders.fetch_add(1);
        }
    });
    auto player = std::make_shared<PlayerNode>();
    WavFile wav(std::vector<float>(4800, 0.1F), 1, 48000);
    auto file = std::make_shared<AudioFile>(wav.path.string());
    // Each round brings a new source but reuses the one player, which must therefore bear being
    // attached again after a detach.
    for (int i = 0; i < 50; ++i) {
        auto node = constantSource(kGraph, 0.1F);
        connect(node);
        connect(player);
        player->scheduleSegment(file, 0, 4800, nullptr);
        player->play();
        // A render may already be under way when the count is read, so one more is not enough.
        // From 7 the wait ends at 9, and that ninth render began after play.
        const int seen = renders.load();
        waitFor([&] { return renders.load() > seen + 1; });
        player->stop();
        engine.detach(node);
        engine.detach(player);
    }
    // The thread must be joined before the engine and the flags it uses go away.
    done.store(true);
    renderer.join();
}
