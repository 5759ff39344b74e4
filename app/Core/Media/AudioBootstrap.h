#pragma once

// The process-wide audio engine and its start at launch: the engine is made
// with the standard settings, a restart plugin brings it back after failures
// (2 s apart, 3 attempts), and the engine is opened without waiting for it.

#include <memory>
#include <mutex>
#include <optional>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Token.h"

namespace lumora::core {

struct AudioComposition {
    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine();
};

class AudioBootstrap {
public:
    // The engine outlives the bootstrap.
    explicit AudioBootstrap(audioengine::AudioEngine& engine) : engine_(&engine) {}

    // A second start replaces the plugin and opens the engine again.
    void start();

private:
    audioengine::AudioEngine* engine_;
    std::mutex mutex_;
    std::optional<concurrencykit::Token> failureRestart_;
};

}  // namespace lumora::core
