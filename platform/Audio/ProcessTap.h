#pragma once

// Capturing what the machine plays: every output device's mix (a system tap)
// or only the streams this process plays (a process tap), mixed down to one
// channel, delivered to a procedure on the server's real-time thread. The
// PipeWire backend implements it; tests use InMemoryProcessTapProvider.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioTypes.h"

namespace lumora::platform::audio {

// The status of an operation the system does not allow this process ('nope').
inline constexpr OSStatus kIllegalOperationStatus = static_cast<OSStatus>(fourCC("nope"));

struct ProcessTapDescription {
    std::string name;
    // Everything played, or only this process's streams.
    bool systemWide = true;
};

// Real time: one block of the tap's channels.
using TapProcedure = void (*)(void* context, const BufferList& input, const AudioTimeStamp& time);

class PlatformProcessTap {
public:
    virtual ~PlatformProcessTap() = default;
    // The tap's own format (float, non-interleaved); a rate of 0 when the server gave none.
    virtual StreamDescription format() const = 0;
    virtual OSStatus start(TapProcedure procedure, void* context) = 0;
    virtual OSStatus stop() = 0;
};

class ProcessTapProvider {
public:
    virtual ~ProcessTapProvider() = default;
    // A refusal by the server is kIllegalOperationStatus.
    virtual OSStatus makeTap(const ProcessTapDescription& description, std::unique_ptr<PlatformProcessTap>& tap) = 0;
};

// Taps kept in memory: the next status and format are set by the test, which delivers blocks itself.
class InMemoryProcessTapProvider final : public ProcessTapProvider {
public:
    struct Tap final : PlatformProcessTap {
        StreamDescription description;
        TapProcedure procedure = nullptr;
        void* context = nullptr;
        OSStatus startStatus = kNoErr;
        int starts = 0;
        std::shared_ptr<int> alive = std::make_shared<int>(0);
        StreamDescription format() const override { return description; }
        OSStatus start(TapProcedure p, void* c) override {
            if (startStatus != kNoErr) return startStatus;
            procedure = p;
            context = c;
            ++starts;
            return kNoErr;
        }
        OSStatus stop() override {
            procedure = nullptr;
            return kNoErr;
        }
        void deliver(const BufferList& input, const AudioTimeStamp& time) const {
            if (procedure != nullptr) procedure(context, input, time);
        }
    };

    OSStatus status = kNoErr;
    double sampleRate = 48'000;
    std::uint32_t channels = 1;
    OSStatus startStatus = kNoErr;
    std::vector<Tap*> made;
    std::vector<std::weak_ptr<int>> lifetimes;

    OSStatus makeTap(const ProcessTapDescription&, std::unique_ptr<PlatformProcessTap>& tap) override {
        if (status != kNoErr) return status;
        auto made_ = std::make_unique<Tap>();
        made_->description = AudioFormat(CommonFormat::float32, sampleRate, channels, false).streamDescription();
        made_->description.sampleRate = sampleRate;
        made_->startStatus = startStatus;
        made.push_back(made_.get());
        lifetimes.push_back(made_->alive);
        tap = std::move(made_);
        return kNoErr;
    }
};

}  // namespace lumora::platform::audio
