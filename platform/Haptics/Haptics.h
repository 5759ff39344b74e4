#pragma once

// The device's haptics. Desktop Linux has no haptics hardware to drive, so the
// system engine reports itself unsupported and callers return at once; the
// in-memory engine records what was played, for tests.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {

struct HapticEvent {
    double time = 0;  // seconds from the pattern's start
    float intensity = 0;
    float sharpness = 0;

    bool operator==(const HapticEvent&) const = default;
};

struct HapticPattern {
    std::vector<HapticEvent> events;

    bool operator==(const HapticPattern&) const = default;
};

class HapticsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HapticsEngine {
public:
    virtual ~HapticsEngine() = default;
    // Whether the hardware can play patterns at all.
    virtual bool supportsHaptics() const = 0;
    // Each throws HapticsError.
    virtual concurrencykit::Task<void> start() = 0;
    // Plays the pattern from now on.
    virtual void play(const HapticPattern& pattern) = 0;
    virtual concurrencykit::Task<void> stop() = 0;
};

// The system's engine on this platform: unsupported; its operations throw.
std::shared_ptr<HapticsEngine> systemHapticsEngine();

class InMemoryHapticsEngine final : public HapticsEngine {
public:
    bool supportsHaptics() const override { return true; }
    concurrencykit::Task<void> start() override;
    void play(const HapticPattern& pattern) override;
    concurrencykit::Task<void> stop() override;

    // Any thread.
    std::vector<HapticPattern> played() const;
    int starts() const;
    int stops() const;
    // The next start fails with this text.
    void failNextStart(std::string text);

private:
    mutable std::mutex mutex_;
    std::vector<HapticPattern> played_;
    int starts_ = 0;
    int stops_ = 0;
    std::string startFailure_;
};

}  // namespace lumora::platform
