/*
 * Builds the microphone, speaker and output volume rows over the audio settings view model. User
 * choices travel from a menu entry, the slider or the test button to the view model through weak
 * pointers. Changes travel back through an observer, which hands the picker a fresh device list or
 * runs the volume row's refresh(). Each row that observes holds the view model strongly and
 * removes its observer on destruction, since the callbacks capture the row.
 */
#include "Settings/widgets/AudioDeviceRows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

#include <cmath>

#include "Settings/SettingsStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

namespace audiorows {

QString text(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }
QString name(const AudioDevice& device) { return QString::fromStdString(device.name); }

}  // namespace audiorows

// MARK: Picker

AudioDevicePicker::AudioDevicePicker(AudioDeviceList list, OnSelect onSelect, QWidget* parent)
    : SettingsMenuButton(QString(), qColor(Color::Label::secondary), {}, parent), list_(std::move(list)),
      onSelect_(std::move(onSelect)) {
    // The base class is constructed before list_, so it starts with an empty title. The text and
    // the fill function are supplied here, once the list exists.
    setFill([this](QMenu& menu) { fill(menu); });
    setText(labelText());
}

AudioDevicePicker::~AudioDevicePicker() = default;

void AudioDevicePicker::setList(AudioDeviceList list) {
    // The view model also notifies about other changes, so an equal list leaves the button alone.
    if (list == list_) return;
    list_ = std::move(list);
    setValue(labelText());
}

QString AudioDevicePicker::systemDefaultTitle(const AudioDeviceList& list) {
    for (const auto& device : list.devices) {
        if (device.isDefault) return audiorows::text(settings__media__system_default_named(device.name));
    }
    return audiorows::text(settingsText("settings__media__system_default"));
}

QString AudioDevicePicker::labelText() const {
    return list_.selected ? audiorows::name(*list_.selected) : systemDefaultTitle(list_);
}

void AudioDevicePicker::fill(QMenu& menu) {
    // An entry without a device stands for the system default, and choosing it passes nullopt to
    // onSelect_. The device is captured by value because setList() may replace list_ while an
    // entry still refers to it.
    auto entry = [&](const QString& title, bool checked, std::optional<AudioDevice> device) {
        QAction* action = addEntry(menu, title, checked, [this, device] {
            if (onSelect_) onSelect_(device);
        });
        // The system-default entry gets no data, which tells it apart from the device entries.
        if (device) action->setData(QString::fromStdString(device->id));
    };
    entry(systemDefaultTitle(list_), !list_.selected, std::nullopt);
    for (const auto& device : list_.devices) {
        // Matched by id, so two devices with the same name are not both checked. If the selected
        // device is missing from the list, no entry is checked.
        entry(audiorows::name(device), list_.selected && list_.selected->id == device.id, device);
    }
}

// MARK: Device row

AudioDeviceRow::AudioDeviceRow(QString icon, core::LocalizedText title, AudioDeviceList list,
                               AudioDevicePicker::OnSelect onSelect, QWidget* parent)
    : SettingsRow(new SettingsRowLabel(std::move(icon), std::move(title)),
                  new AudioDevicePicker(std::move(list), std::move(onSelect)), parent) {
    // The cast holds because the constructor has just passed an AudioDevicePicker as the trailing
    // widget. That widget must stay in place, since follow() keeps using picker_.
    picker_ = static_cast<AudioDevicePicker*>(trailing());
}

AudioDeviceRow::~AudioDeviceRow() {
    // A row made directly through the constructor follows nothing and has no view model here.
    if (viewModel_) viewModel_->removeObserver(observer_);
}

AudioDeviceRow* AudioDeviceRow::microphone(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent) {
    // The picker's callback holds the model weakly while the row itself holds it strongly through
    // follow(). The view model must not be null, as its lists are read at once.
    std::weak_ptr<AudioSettingsViewModel> weak = viewModel;
    auto* row = new AudioDeviceRow("mic", settingsText("settings__media__input_source"), viewModel->inputs(),
                                   [weak](std::optional<AudioDevice> device) {
                                       if (auto model = weak.lock()) model->selectInput(std::move(device));
                                   },
                                   parent);
    row->follow(std::move(viewModel), &AudioSettingsViewModel::inputs);
    return row;
}

AudioDeviceRow* AudioDeviceRow::speaker(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent) {
    std::weak_ptr<AudioSettingsViewModel> weak = viewModel;
    auto* row = new AudioDeviceRow("speaker.wave.1", settingsText("settings__media__output"), viewModel->outputs(),
                                   [weak](std::optional<AudioDevice> device) {
                                       if (auto model = weak.lock()) model->selectOutput(std::move(device));
                                   },
                                   parent);
    row->follow(std::move(viewModel), &AudioSettingsViewModel::outputs);
    return row;
}

void AudioDeviceRow::follow(std::shared_ptr<AudioSettingsViewModel> viewModel,
                            const AudioDeviceList& (AudioSettingsViewModel::*list)() const) {
    viewModel_ = std::move(viewModel);
    AudioSettingsViewModel* model = viewModel_.get();
    // The raw model pointer is valid for as long as the observer is registered, because viewModel_
    // keeps the object alive until the destructor has removed the observer. The list is read anew
    // on each notification through the member function chosen by microphone() or speaker().
    observer_ = viewModel_->addObserver([this, model, list] { picker_->setList((model->*list)()); });
}

// MARK: Volume row

QString outputLevelSymbol(bool hasOutputVolume, double outputVolume) {
    if (!hasOutputVolume) return QStringLiteral("speaker.zzz.fill");
    // The cast matters at the limits. A volume of 0.6 becomes exactly 0.6f, fails the test below
    // and gets three waves; compared as a double it would be slightly less than 0.6f and get two.
    const float v = static_cast<float>(outputVolume);
    // The lower limit is inclusive and covers silence too: 0 and 0.3 both give one wave.
    if (v <= 0.3f) return QStringLiteral("speaker.wave.1.fill");
    if (v < 0.6f) return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

namespace audiorows {

SettingsSymbol* levelSymbol(QString name) {
    return new SettingsSymbol(std::move(name), 13, QSize(18, 18), qColor(Color::Label::primary));
}

}  // namespace audiorows

OutputVolumeRow::OutputVolumeRow(std::shared_ptr<AudioSettingsViewModel> viewModel, QWidget* parent)
    : SettingsRow(new QWidget, nullptr, parent), viewModel_(std::move(viewModel)) {
    auto* stack = new QHBoxLayout(label());
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(audiorows::levelSymbol(QStringLiteral("speaker.slash.fill")), 0, Qt::AlignVCenter);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("outputVolume"));
    slider_->setAccessibleName(audiorows::text(settingsText("settings__media__output_volume")));
    // QSlider works in whole numbers, so the volume range 0 to 1 is spread over 0 to 1000.
    slider_->setRange(0, sliderSteps);
    slider_->setMinimumWidth(160);
    slider_->setAttribute(Qt::WA_MacSmallSize);
    stack->addWidget(slider_, 1, Qt::AlignVCenter);
    // A starting symbol only; refresh() at the end of the constructor sets the real one.
    level_ = audiorows::levelSymbol(outputLevelSymbol(false, 0));
    stack->addWidget(level_, 0, Qt::AlignVCenter);
    label()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The platform's primary label colour: white on the dark appearance.
    test_ = new CapsulePillButton({QColor(Qt::white)}, audiorows::text(settingsText("settings__media__test_output")));
    test_->setObjectName(QStringLiteral("settings__media__test_output"));
    test_->setFixedHeight(28);
    test_->setFixedWidth(test_->sizeHint().width());
    setTrailing(test_);

    std::weak_ptr<AudioSettingsViewModel> weak = viewModel_;
    // Only the user's moves write: the view model's own changes set the value
    // with the slider's signals blocked.
    connect(slider_, &QSlider::valueChanged, this, [weak](int value) {
        // Converted to double before dividing, as integer division would turn every position below
        // 1000 into 0. Position 437 gives 0.437.
        if (auto model = weak.lock()) model->changeOutputVolume(static_cast<double>(value) / sliderSteps);
    });
    // Press and release bracket a drag, so the view model knows when the user is holding the
    // handle.
    connect(slider_, &QSlider::sliderPressed, this, [weak] {
        if (auto model = weak.lock()) model->volumeEditingChanged(true);
    });
    connect(slider_, &QSlider::sliderReleased, this, [weak] {
        if (auto model = weak.lock()) model->volumeEditingChanged(false);
    });
    connect(test_, &QAbstractButton::clicked, this, [weak] {
        if (auto model = weak.lock()) model->playTestSound();
    });
    if (viewModel_) observer_ = viewModel_->addObserver([this] { refresh(); });
    refresh();
}

OutputVolumeRow::~OutputVolumeRow() {
    if (viewModel_) viewModel_->removeObserver(observer_);
}

void OutputVolumeRow::refresh() {
    const bool has = viewModel_ && viewModel_->hasOutputVolume();
    const double volume = viewModel_ ? viewModel_->outputVolume() : 0.0;
    slider_->setEnabled(has);
    // While the user holds the handle its position is left alone, so an incoming volume cannot
    // pull it away.
    if (!slider_->isSliderDown()) {
        // Without the blocker setValue() would emit valueChanged and write the rounded position
        // back: a volume of 0.4567 would land on 457 and return as 0.457.
        const QSignalBlocker blocker(slider_);
        // Clamped first so that a value outside the range stays on the scale: 1.2 gives 1000.
        // Rounding picks the nearest step where a plain cast would cut off.
        slider_->setValue(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * sliderSteps)));
    }
    // The symbol follows the volume even during a drag, when the handle itself is not set.
    level_->setName(outputLevelSymbol(has, volume));
}

}  // namespace lumora::settings
