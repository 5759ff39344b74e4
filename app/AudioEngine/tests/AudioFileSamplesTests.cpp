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
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("lumora-audio-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

void writeWav(const std::filesystem::path& file, int rate, int channels, int frames, float value) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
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
    EXPECT_EQ(std::get<std::vector<float>>(same).size(), 4800U);
    EXPECT_NEAR(std::get<std::vector<float>>(same)[100], 0.5F, 1e-3);

    writeWav(dir.path / "low.wav", 16000, 1, 1600, 0.25F);
    auto up = readMonoSamples(dir.path / "low.wav", 48000);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(up));
    EXPECT_NEAR(static_cast<double>(std::get<std::vector<float>>(up).size()), 4800, 3);
}

TEST(AudioFileSamples, BadFilesAreErrorsNotCrashes) {
    TempDir dir;
    const auto garbage = dir.path / "garbage.wav";
    std::ofstream(garbage) << "RIFF\x10\0\0\0WAVEfmt definitely not audio";
    const auto fifo = dir.path / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {garbage, fifo, dir.path / "missing.wav", dir.path}) {
        auto result = readMonoSamples(path, 48000);
        EXPECT_TRUE(std::holds_alternative<std::string>(result)) << path;
    }
}
