#pragma once
// The backend as the app composes it on a PipeWire daemon, for tests and
// benchmarks against the private daemon: in-memory preferences, 0.1 s tap blocks.
#include <chrono>
#include <memory>

#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "AudioUtils/AudioThread.h"

namespace lumora::audioenginebackend::testing {

inline std::shared_ptr<AudioBackend> makePipeWireBackend(
    const std::shared_ptr<platform::audio::PipeWireAudioHardware>& hardware, audioenginecore::AudioWorker& worker) {
    std::shared_ptr<platform::audio::AudioIOUnitProvider> units = hardware->unitProvider();
    std::shared_ptr<platform::audio::ProcessTapProvider> taps = hardware->tapProvider();
    return AudioBackend::make({hardware, units, platform::makeInMemoryUserDefaults(), taps},
                              TapBlock(std::chrono::milliseconds(100)),
                              TapThread(std::make_shared<audioutils::AudioThread>("audio.tap")),
                              audioenginecore::loggers::engine(), worker);
}

}  // namespace lumora::audioenginebackend::testing
