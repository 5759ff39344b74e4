#pragma once

// Writing the session's preferred sample rate and buffer size to a device,
// and the log lines of device reads that fall back to a default. Nothing here
// fails: the device keeps its own values and the backend reads back what it got.

#include <cstdint>

#include "AudioEngineCore/Graph.h"
#include "AudioUtils/AudioProperties.h"

namespace lumora::audioenginebackend {

using audioenginecore::SessionConfiguration;
using audioutils::AudioProperties;
using audioutils::AudioPropertyError;

void configureDevice(const AudioProperties& device, const SessionConfiguration& session);
void setBufferFrames(std::uint32_t frames, const AudioProperties& device);

// (latency + safety offset frames) / rate seconds for a device's scope; unreadable parts count as 0, logged.
double deviceLatency(const AudioProperties& device, std::uint32_t scope, double sampleRate);

// "property read failed object=…", for a single read that falls back to a default.
void logPropertyReadFailure(platform::audio::AudioObjectID object, const AudioPropertyError& error);
// "stream configuration read failed object=…", for a channel count read.
void logStreamConfigurationReadFailure(platform::audio::AudioObjectID object, const AudioPropertyError& error);

}  // namespace lumora::audioenginebackend
