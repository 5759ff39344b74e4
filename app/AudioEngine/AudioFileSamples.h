#pragma once

// Reads a sound file into mono float samples at a given rate, for the null
// backend's input. Only regular files are read (a FIFO would block); a file
// that cannot be read gives an error text instead of samples.

#include <string>
#include <variant>
#include <vector>

namespace lumora::audioengine {

// The samples, or why there are none.
std::variant<std::vector<float>, std::string> readMonoSamples(const std::string& path, double sampleRate);

}  // namespace lumora::audioengine
