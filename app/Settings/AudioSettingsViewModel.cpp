/*
 * Keeps the state behind the audio settings: sorted input and output device lists with their
 * selection, and the output volume. Engine updates arrive as two streams, each followed by a
 * main-executor task that calls an apply() overload. User changes go the other way: they alter the
 * local state and notify observers first, then call the matching Dependency operation, which may
 * be empty. While the volume is being edited, incoming levels don't replace the one shown.
 */
#include "Settings/AudioSettingsViewModel.h"

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/RemoveDuplicates.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "CoreBase/UnicodeText.h"

namespace lumora::settings {

namespace ck = concurrencykit;

namespace audiosettingsviewmodel {

constexpr const char* systemDefault = "system_default";

// The strong reference lasts only for one apply() call, so a task waiting for its next value
// doesn't keep the view model alive.
template <class Value, class Apply>
ck::Task<void> follow(std::weak_ptr<AudioSettingsViewModel> weak, ck::RemoveDuplicates<Value> values, Apply apply) {
    while (auto value = co_await values.next()) {
        // A released view model discards values until its token cancels this task.
        if (auto self = weak.lock()) apply(*self, *value);
    }
}

template <class Value, class Apply>
ck::Token observe(std::weak_ptr<AudioSettingsViewModel> weak, ck::AsyncStream<Value> stream, Apply apply, const char* name) {
    auto handle = ck::spawn(ck::mainExecutor(), follow(std::move(weak), ck::RemoveDuplicates<Value>(std::move(stream)), apply),
                            {.name = name});
    return ck::Token([handle] { handle.cancel(); });
}

}  // namespace audiosettingsviewmodel

// The parameters hide the members of the same name and have been moved from by the time the body
// runs, hence `this->devices` throughout.
AudioDeviceList::AudioDeviceList(std::vector<AudioDevice> devices, std::optional<AudioDevice> selected)
    : devices(std::move(devices)), selected(std::move(selected)) {
    // Ties broken by position keep the engine's order (std::stable_sort's
    // buffer is deprecated in this library).
    std::vector<std::size_t> order(this->devices.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions instead of devices so that the original index can settle ties: "USB",
    // "Built-in", "USB" gives the order 1, 0, 2. Two different positions never compare equal,
    // which makes the result fully determined.
    std::sort(order.begin(), order.end(), [&](std::size_t lhs, std::size_t rhs) {
        const auto& a = this->devices[lhs].name;
        const auto& b = this->devices[rhs].name;
        if (core::localizedStandardLess(a, b)) return true;
        if (core::localizedStandardLess(b, a)) return false;
        return lhs < rhs;
    });
    std::vector<AudioDevice> sorted;
    sorted.reserve(order.size());
    // Devices are moved only after sorting, because the comparator still reads their names; each
    // index occurs once, so none is moved twice.
    for (std::size_t index : order) sorted.push_back(std::move(this->devices[index]));
    this->devices = std::move(sorted);
}

std::shared_ptr<AudioSettingsViewModel> AudioSettingsViewModel::make(Dependency dependency,
                                                                     std::shared_ptr<core::SettingsAnalyticsProtocol> analytics,
                                                                     std::shared_ptr<ck::Clock> clock) {
    return std::make_shared<AudioSettingsViewModel>(Private{}, std::move(dependency), std::move(analytics),
                                                    clock ? std::move(clock) : ck::currentClock());
}

AudioSettingsViewModel::AudioSettingsViewModel(Private, Dependency dependency,
                                               std::shared_ptr<core::SettingsAnalyticsProtocol> analytics,
                                               std::shared_ptr<ck::Clock> clock)
    : dependency_(std::move(dependency)), analytics_(std::move(analytics)), clock_(std::move(clock)) {
    concurrencykit::assertMainThread();
}

// Separate from the constructor because weak_from_this() is still empty there; the tasks need the
// shared owner that make() sets up.
void AudioSettingsViewModel::start() {
    using audiosettingsviewmodel::observe;
    if (dependency_.deviceStates) {
        deviceStatesToken_ = observe(weak_from_this(), dependency_.deviceStates(),
                                     [](AudioSettingsViewModel& self, const DeviceState& state) { self.apply(state); },
                                     "AudioSettings.deviceStates");
    }
    if (dependency_.outputVolumes) {
        outputVolumesToken_ = observe(weak_from_this(), dependency_.outputVolumes(),
                                      [](AudioSettingsViewModel& self, const DeviceVolume& volume) { self.apply(volume); },
                                      "AudioSettings.outputVolumes");
    }
}

void AudioSettingsViewModel::apply(const DeviceState& state) {
    AudioDeviceList inputs(state.inputs, state.preferredInput);
    AudioDeviceList outputs(state.outputs, state.preferredOutput);
    // Both sides are already sorted, so devices with distinct names arriving in another order
    // don't count as a change. If inputs and outputs both differ, observers are notified twice,
    // and the first time they still see the old outputs.
    if (inputs != inputs_) {
        inputs_ = std::move(inputs);
        observers_.notify();
    }
    if (outputs != outputs_) {
        outputs_ = std::move(outputs);
        observers_.notify();
    }
}

void AudioSettingsViewModel::apply(const DeviceVolume& volume) {
    // A level the device cannot really have counts as none.
    const bool usable = volume.level && std::isfinite(*volume.level) && *volume.level >= 0.0F && *volume.level <= 1.0F;
    bool changed = false;
    if (usable && volume.isSettable) {
        changed = !hasOutputVolume_;
        hasOutputVolume_ = true;
        // During an edit the level is ignored so the slider isn't pulled back, though availability
        // is still updated. Levels are compared as doubles: a slider value of 0.1 returned as 0.1F
        // widens to about 0.1000000015, which counts as a change.
        if (!isEditingVolume_ && outputVolume_ != static_cast<double>(*volume.level)) {
            outputVolume_ = static_cast<double>(*volume.level);
            changed = true;
        }
    } else {
        // Only the availability flag is cleared; outputVolume_ keeps its last value.
        changed = hasOutputVolume_;
        hasOutputVolume_ = false;
    }
    if (changed) observers_.notify();
}

void AudioSettingsViewModel::select(AudioDeviceList& list, std::optional<AudioDevice> device, AudioPort port) {
    // The old name must be read before list.selected is overwritten. Only names are compared, so
    // switching between two devices with the same name still reaches the engine but sends no
    // analytics event.
    const std::string previous = list.selected ? list.selected->name : audiosettingsviewmodel::systemDefault;
    const std::string next = device ? device->name : audiosettingsviewmodel::systemDefault;
    list.selected = device;
    observers_.notify();
    if (dependency_.select) dependency_.select(std::move(device), port);
    if (next == previous || !analytics_) return;
    analytics_->trackSettingChange(
        port == AudioPort::input ? core::AnalyticsSettingName::micDevice : core::AnalyticsSettingName::speakerDevice, next,
        previous);
}

void AudioSettingsViewModel::selectInput(std::optional<AudioDevice> device) { select(inputs_, std::move(device), AudioPort::input); }
void AudioSettingsViewModel::selectOutput(std::optional<AudioDevice> device) {
    select(outputs_, std::move(device), AudioPort::output);
}

void AudioSettingsViewModel::changeOutputVolume(double value) {
    if (value != outputVolume_) {
        outputVolume_ = value;
        observers_.notify();
    }
    const auto now = clock_->now();
    // A skipped call leaves the timestamp alone, so a steady drag still writes regularly: calls at
    // 0, 0.4, 0.9 and 1.1 intervals write at 0 and 1.1. The shown value is updated before this
    // check, so volumeEditingChanged() can write a skipped last value.
    if (lastVolumeWriteAt_ && now - *lastVolumeWriteAt_ < volumeWriteInterval) return;
    lastVolumeWriteAt_ = now;
    if (dependency_.setOutputVolume) dependency_.setOutputVolume(static_cast<float>(value));
}

void AudioSettingsViewModel::volumeEditingChanged(bool isEditing) {
    // Cleared before the final write, so a level reported in response to it is no longer ignored
    // by apply().
    isEditingVolume_ = isEditing;
    // The drag's end always writes what the slider shows, whatever the throttle.
    if (!isEditing && dependency_.setOutputVolume) dependency_.setOutputVolume(static_cast<float>(outputVolume_));
}

void AudioSettingsViewModel::playTestSound() {
    if (dependency_.playTestSound) dependency_.playTestSound();
}

}  // namespace lumora::settings
