#pragma once

// Reads a sound file into mono float samples at a given rate, for the null
// backend's input. Only regular files are read (a FIFO would block); a file
// that cannot be read gives an error text instead of samples.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lumora::audioengine {

// The samples, or why there are none.
std::variant<std::vector<float>, std::string> readMonoSamples(const std::string& path, double sampleRate);

// Channel 0 of a sound file held in memory, as float at the file's own rate.
struct FileChannel {
    std::vector<float> samples;
    double sampleRate = 0;
    // The file stores 32-bit floats (others are converted, but a caller may refuse them).
    bool isFloat = false;
};

// The channel, or why there is none (not a sound file, no frames, a read error).
std::variant<FileChannel, std::string> readFirstChannel(std::span<const std::uint8_t> bytes);

}  // namespace lumora::audioengine
