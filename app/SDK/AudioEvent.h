#pragma once

// What a conversation session hears back from the character: the renderer
// began producing a speech's audio, a block of that audio, the speech was
// interrupted, or the character finished speaking it. The speech inference
// controller produces them; the session shares them among its consumers.

#include <string>
#include <variant>
#include <vector>

namespace lumora::sdk {

namespace audioevent {

// The first output audio of the speech; its first `Chunk` follows.
struct Started {
    std::string speechID;
    bool operator==(const Started&) const = default;
};
// One block of the speech's output audio (mono, 24,000 samples per second).
struct Chunk {
    std::string speechID;
    std::vector<float> samples;
    bool operator==(const Chunk&) const = default;
};
struct Interrupted {
    std::string speechID;
    bool operator==(const Interrupted&) const = default;
};
struct Completed {
    std::string speechID;
    bool operator==(const Completed&) const = default;
};

}  // namespace audioevent

using AudioEvent = std::variant<audioevent::Started, audioevent::Chunk, audioevent::Interrupted, audioevent::Completed>;

// The case name and speech id, with the sample count of a chunk; for logs.
std::string describe(const AudioEvent& event);
// The speech the event is about, whatever its case.
const std::string& speechID(const AudioEvent& event) noexcept;

}  // namespace lumora::sdk
