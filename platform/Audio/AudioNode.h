#pragma once

// A node of the playback graph engine (a source or player node), as playback
// sources hand it to the playback chain.

namespace lumora::platform::audio {

class AudioNode {
public:
    virtual ~AudioNode() = default;
};

}  // namespace lumora::platform::audio
