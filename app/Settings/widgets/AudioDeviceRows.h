#pragma once

// The audio rows of the preferences: a device menu (a borderless button
// showing the chosen device, or the system default, with a menu indicator),
// the row that pairs it with an icon and a title, and the output volume row
// (slider, level symbol, test button). They keep no state: they show the
// audio settings view model and call it.

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <optional>

#include "Settings/AudioSettingsViewModel.h"
#include "Settings/widgets/SettingsRowKit.h"

class QMenu;
class QSlider;

namespace lumora::settings {

class AudioDevicePicker : public SettingsMenuButton {
public:
    using OnSelect = std::function<void(std::optional<AudioDevice>)>;

    AudioDevicePicker(AudioDeviceList list, OnSelect onSelect, QWidget* parent = nullptr);
    ~AudioDevicePicker() override;

    void setList(AudioDeviceList list);
    const AudioDeviceList& list() const noexcept { return list_; }

    // "System default (name)" after the first default device, else "System default".
    static QString systemDefaultTitle(const AudioDeviceList& list);
    // What the button shows: the chosen device's name, or the system-default title.
    QString labelText() const;

private:
    // The menu: the system default, then one entry per device.
    void fill(QMenu& menu);

    AudioDeviceList list_;
    OnSelect onSelect_;
};

class AudioDeviceRow : public SettingsRow {
public:
    AudioDeviceRow(QString icon, core::LocalizedText title, AudioDeviceList list, AudioDevicePicker::OnSelect onSelect,
                   QWidget* parent = nullptr);
    ~AudioDeviceRow() override;

    // The microphone row ("mic") or the speaker row ("speaker.wave.1") over
    // the view model, following its lists.
    static AudioDeviceRow* microphone(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent = nullptr);
    static AudioDeviceRow* speaker(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent = nullptr);

    AudioDevicePicker* picker() const noexcept { return picker_; }

private:
    void follow(std::shared_ptr<AudioSettingsViewModel> viewModel, const AudioDeviceList& (AudioSettingsViewModel::*list)() const);

    AudioDevicePicker* picker_;
    std::shared_ptr<AudioSettingsViewModel> viewModel_;
    concurrencykit::ChangeObservers::Token observer_{};
};

// The level symbol for a volume, decided in single precision.
QString outputLevelSymbol(bool hasOutputVolume, double outputVolume);

class OutputVolumeRow : public SettingsRow {
public:
    explicit OutputVolumeRow(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent = nullptr);
    ~OutputVolumeRow() override;

    QSlider* slider() const noexcept { return slider_; }
    SettingsSymbol* levelSymbol() const noexcept { return level_; }
    CapsulePillButton* testButton() const noexcept { return test_; }

    static constexpr int sliderSteps = 1000;

private:
    void refresh();

    std::shared_ptr<AudioSettingsViewModel> viewModel_;
    QSlider* slider_;
    SettingsSymbol* level_;
    CapsulePillButton* test_;
    concurrencykit::ChangeObservers::Token observer_{};
};

}  // namespace lumora::settings
