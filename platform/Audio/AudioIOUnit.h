#pragma once

// An audio I/O unit: one direction of a device's stream, configured through
// unit properties and driven by a callback on the server's real-time thread.
// The PipeWire backend implements it over a stream; tests use InMemoryAudioUnit.

#include <cstdint>
#include <memory>

#include "Audio/AudioHardware.h"
#include "Audio/AudioTypes.h"

namespace lumora::platform::audio {

// Called on the real-time thread. For an input unit `data` is null and the
// callee pulls the captured frames with AudioIOUnit::render; for an output
// unit the callee fills `data`.
using RenderProcedure = OSStatus (*)(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* time,
                                     std::uint32_t bus, std::uint32_t frames, BufferList* data);

// Set by an output unit's render callback once its graph has had nothing to
// play for a while: a unit that can lets its device stream rest (the server
// and the device may then suspend) until `wake` or `start`.
inline constexpr std::uint32_t kRenderOutputMayRest = 0x4000'0000;

// The value of the input-callback and render-callback unit properties.
struct RenderCallback {
    RenderProcedure procedure = nullptr;
    void* context = nullptr;
};

class AudioIOUnit : public AudioUnitProperties {
public:
    virtual OSStatus initialize() = 0;
    virtual OSStatus uninitialize() = 0;
    virtual OSStatus start() = 0;
    virtual OSStatus stop() = 0;
    // Any thread but the render thread: something is scheduled to play, so a
    // started unit that rests runs again before its first frame is due. A unit
    // that never rests has nothing to do.
    virtual void wake() noexcept {}
    // From an input callback: copies the captured frames into `data`.
    virtual OSStatus render(std::uint32_t* actionFlags, const AudioTimeStamp* time, std::uint32_t bus,
                            std::uint32_t frames, BufferList* data) = 0;
};

// Where I/O units come from.
class AudioIOUnitProvider {
public:
    virtual ~AudioIOUnitProvider() = default;
    // Whether the system offers an I/O unit component at all.
    virtual bool hasIOUnitComponent() = 0;
    // Makes a new unit; a non-zero status or no unit is a failure.
    virtual OSStatus makeUnit(std::unique_ptr<AudioIOUnit>& unit) = 0;
};

}  // namespace lumora::platform::audio
