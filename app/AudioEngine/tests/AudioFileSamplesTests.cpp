/*
 * Writes small sound files and checks how two readers turn them into float samples.
 * readMonoSamples() takes a path, mixes the channels and converts to a requested rate, while
 * readFirstChannel() takes bytes in memory and keeps the file's own rate. Both return a variant
 * that holds either the samples or a string describing the error, so a test checks which one it
 * has before it calls std::get.
 */
#include "AudioEngine/AudioFileSamples.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

using namespace lumora::audioengine;

namespace {
// The name depends on the process id only, so two of these in one process share a directory and
// the first to end removes it for both. Each test therefore makes just one.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("lumora-audio-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Writes a WAV file with the same value in each sample. It returns void because ASSERT_TRUE can
// only be used in such a function. A failed open leaves this helper only, and the calling test
// goes on.
void writeWav(const std::filesystem::path& file, int rate, int channels, int frames, float value,
              int subformat = SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
    // Samples are interleaved, so 4800 stereo frames need 9600 floats, while sf_writef_float()
    // below counts in frames.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels), value);
    sf_writef_float(out, samples.data(), frames);
    sf_close(out);
}
}  // namespace

TEST(AudioFileSamples, ReadsMixesAndResamples) {
    TempDir dir;
    writeWav(dir.path / "stereo.wav", 48000, 2, 4800, 0.5F);
    auto same = readMonoSamples(dir.path / "stereo.wav", 48000);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(same));
    // One sample per frame, not per channel: 4800 instead of 9600. The level stays at 0.5, as the
    // mix averages the channels; a sum would give 1.0.
    EXPECT_EQ(std::get<std::vector<float>>(same).size(), 4800U);
    EXPECT_NEAR(std::get<std::vector<float>>(same)[100], 0.5F, 1e-3);

    writeWav(dir.path / "low.wav", 16000, 1, 1600, 0.25F);
    auto up = readMonoSamples(dir.path / "low.wav", 48000);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(up));
    // 1600 samples at three times the rate make 4800. The resampler may differ by a few samples at
    // the edges.
    EXPECT_NEAR(static_cast<double>(std::get<std::vector<float>>(up).size()), 4800, 3);
}

TEST(AudioFileSamples, BadFilesAreErrorsNotCrashes) {
    TempDir dir;
    const auto garbage = dir.path / "garbage.wav";
    std::ofstream(garbage) << "RIFF\x10\0\0\0WAVEfmt definitely not audio";
    const auto fifo = dir.path / "pipe";
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here.
    // The reader has to turn it down without waiting, or the test hangs.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The last entry is the directory itself, which exists but is no regular file either.
    for (const auto& path : {garbage, fifo, dir.path / "missing.wav", dir.path}) {
        auto result = readMonoSamples(path, 48000);
        EXPECT_TRUE(std::holds_alternative<std::string>(result)) << path;
    }
}

TEST(AudioFileSamples, TheFirstChannelOfAFileInMemoryAtItsOwnRate) {
    TempDir dir;
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    {
        // Stereo float: channel 0 only (both channels carry the same value here; the count shows no mixing of frames).
        writeWav(dir.path / "clip.wav", 24000, 2, 2400, 0.5F, SF_FORMAT_FLOAT);
        const auto bytes = bytesOf(dir.path / "clip.wav");
        auto read = readFirstChannel(bytes);
        ASSERT_TRUE(std::holds_alternative<FileChannel>(read));
        const auto& channel = std::get<FileChannel>(read);
        EXPECT_EQ(channel.samples.size(), 2400U);
        // No conversion takes place: 2400 frames stay 2400 samples, and the file's rate is
        // reported with them.
        EXPECT_DOUBLE_EQ(channel.sampleRate, 24000);
        EXPECT_TRUE(channel.isFloat);
        EXPECT_FLOAT_EQ(channel.samples[10], 0.5F);
    }
    writeWav(dir.path / "int.wav", 16000, 1, 160, 0.25F);
    auto ints = readFirstChannel(bytesOf(dir.path / "int.wav"));
    ASSERT_TRUE(std::holds_alternative<FileChannel>(ints));
    // isFloat tells how the file stores its samples. They are handed out as floats in both cases.
    EXPECT_FALSE(std::get<FileChannel>(ints).isFloat);

    const std::string garbage = "RIFF\x10\0\0\0WAVEfmt definitely not audio";
    const std::vector<std::uint8_t> junk(garbage.begin(), garbage.end());
    EXPECT_TRUE(std::holds_alternative<std::string>(readFirstChannel(junk)));
    // Empty input is reported as an error too, not as a clip without samples.
    EXPECT_TRUE(std::holds_alternative<std::string>(readFirstChannel({})));
}
