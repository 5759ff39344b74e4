#pragma once

// The state behind the audio rows of the preferences: the microphones and
// speakers with the chosen one of each, and the output volume. It follows the
// engine through two streams (consecutive equal values dropped), sends the
// user's choices back through its dependency record, lets a dragged slider
// write at most once per 50 ms (on a monotonic clock, so a wall clock set back
// cannot stall it) with one last write when the drag ends, and reports device
// changes to analytics. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AudioEngineCore/AudioDevice.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Token.h"

namespace lumora::core {
class SettingsAnalyticsProtocol;
}

namespace lumora::settings {

using audioenginecore::AudioDevice;
using audioenginecore::AudioPort;
using audioenginecore::DeviceState;
using audioenginecore::DeviceVolume;

// The devices of one direction in display order and the one the user chose
// (none: the system default is followed).
struct AudioDeviceList {
    std::vector<AudioDevice> devices;
    std::optional<AudioDevice> selected;

    AudioDeviceList() = default;
    // Sorts by name the way a file browser does (a stable sort: equal names
    // keep the engine's order); the selection is kept as given.
    AudioDeviceList(std::vector<AudioDevice> devices, std::optional<AudioDevice> selected);

    bool operator==(const AudioDeviceList&) const = default;
};

class AudioSettingsViewModel : public std::enable_shared_from_this<AudioSettingsViewModel> {
    struct Private {};

public:
    struct Dependency {
        // A new subscription that starts with the current value.
        std::function<concurrencykit::AsyncStream<DeviceState>()> deviceStates;
        std::function<concurrencykit::AsyncStream<DeviceVolume>()> outputVolumes;
        // Both return at once; none is the system default.
        std::function<void(std::optional<AudioDevice>, AudioPort)> select;
        std::function<void(float)> setOutputVolume;
        std::function<void()> playTestSound;
    };

    static constexpr concurrencykit::Clock::Duration volumeWriteInterval = std::chrono::milliseconds(50);

    // `clock` times the volume throttle; none: the clock of the calling task
    // (the system's monotonic clock outside a task). Subscribes to nothing yet.
    static std::shared_ptr<AudioSettingsViewModel> make(Dependency dependency,
                                                        std::shared_ptr<core::SettingsAnalyticsProtocol> analytics,
                                                        std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    AudioSettingsViewModel(Private, Dependency dependency, std::shared_ptr<core::SettingsAnalyticsProtocol> analytics,
                           std::shared_ptr<concurrencykit::Clock> clock);

    // Starts following both streams in main-executor tasks that hold the view
    // model weakly; again replaces (and so cancels) the earlier tasks.
    void start();

    void selectInput(std::optional<AudioDevice> device);
    void selectOutput(std::optional<AudioDevice> device);
    void changeOutputVolume(double value);
    void volumeEditingChanged(bool isEditing);
    void playTestSound();

    const AudioDeviceList& inputs() const noexcept { return inputs_; }
    const AudioDeviceList& outputs() const noexcept { return outputs_; }
    double outputVolume() const noexcept { return outputVolume_; }
    bool hasOutputVolume() const noexcept { return hasOutputVolume_; }

    // Told of every real change of the four values above, and of every selection.
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void apply(const DeviceState& state);
    void apply(const DeviceVolume& volume);
    void select(AudioDeviceList& list, std::optional<AudioDevice> device, AudioPort port);

    AudioDeviceList inputs_;
    AudioDeviceList outputs_;
    double outputVolume_ = 0.0;
    bool hasOutputVolume_ = false;
    Dependency dependency_;
    std::shared_ptr<core::SettingsAnalyticsProtocol> analytics_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    concurrencykit::Token deviceStatesToken_;
    concurrencykit::Token outputVolumesToken_;
    bool isEditingVolume_ = false;
    // None: no throttled write yet (the distant past).
    std::optional<concurrencykit::Clock::Instant> lastVolumeWriteAt_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::settings
