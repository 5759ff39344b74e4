/*
 * Wires a button, a confirmation dialog and a progress ring around one memory view model. Clicking
 * the button sets the shared binding and tells the dialog, whose confirm action spawns the reset;
 * the control itself never starts one. The view model's change notifications then drive refresh(),
 * which swaps button and ring according to its state.
 */
#include "Settings/widgets/MemoryResetControl.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"

namespace lumora::settings {

namespace ck = concurrencykit;
namespace uic = uicomponents;

namespace memoryresetcontrol {

QString text(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

// The by-value shared pointer lives in the coroutine frame, so the view model stays alive until
// the reset ends, even if the control is gone by then.
ck::Task<void> reset(std::shared_ptr<MemoryConnectorViewModel> viewModel) { co_await viewModel->resetMemory(); }

}  // namespace memoryresetcontrol

// MARK: Spinner

SmallSpinner::SmallSpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    // Integer division gives 83 ms a tick, so twelve ticks of 30 degrees make a turn in about 996
    // ms.
    timer_->setInterval(1000 / 12);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void SmallSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ticking is tied to visibility, so a hidden ring schedules no repaints.
    timer_->start();
}

void SmallSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui::qColor(ui::Color::Label::secondary), 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts angles in sixteenths of a degree, anticlockwise when positive, so the minus sign
    // turns the arc clockwise: step 3 starts at -1440, which is -90 degrees. The span of 4320 is
    // 270 degrees and leaves a quarter open.
    painter.drawArc(ring, -step_ * 30 * 16, 270 * 16);
}

// MARK: Dialog

MemoryResetDialog::MemoryResetDialog(QWidget* host, uic::Binding<bool> isConfirmingReset, std::string characterTitle,
                                     std::shared_ptr<MemoryConnectorViewModel> memoryViewModel)
    : ConfirmationAlert(host, std::move(isConfirmingReset),
                        {settings__companion__reset_memory_title(std::move(characterTitle)),
                         settingsText("settings__companion__reset_memory_message"),
                         settingsText("settings__companion__reset_memory"), settingsText("settings__dialog__cancel"), true},
                        [memoryViewModel = std::move(memoryViewModel)] {
                            // Without a view model, confirming starts nothing.
                            if (!memoryViewModel) return;
                            ck::spawn(ck::mainExecutor(), memoryresetcontrol::reset(memoryViewModel), {.name = "MemoryReset.confirm"});
                        }) {}

// MARK: Control

MemoryResetControl::MemoryResetControl(uic::Binding<bool> isConfirmingReset, std::string characterTitle,
                                       std::shared_ptr<MemoryConnectorViewModel> memoryViewModel, QWidget* parent)
    : QWidget(parent), isConfirmingReset_(std::move(isConfirmingReset)), memoryViewModel_(std::move(memoryViewModel)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new CapsulePillButton({ui::qColor(ui::Color::Accent::red)},
                                    memoryresetcontrol::text(settingsText("settings__companion__reset_memory")), this);
    button_->setFixedHeight(28);
    button_->setFixedWidth(button_->sizeHint().width());
    spinner_ = new SmallSpinner(this);
    layout->addWidget(button_, 0, Qt::AlignCenter);
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
    setFixedHeight(28);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // The binding is set first, since the dialog shows while it holds true.
        isConfirmingReset_.set(true);
        confirmingChanged();
    });
    dialog_ = new MemoryResetDialog(this, isConfirmingReset_, std::move(characterTitle), memoryViewModel_);
    if (memoryViewModel_) observer_ = memoryViewModel_->addObserver([this] { refresh(); });
    // Sets the starting visibility; button and ring would otherwise both show until a first
    // notification.
    refresh();
}

MemoryResetControl::~MemoryResetControl() {
    // The observer captures this, and the shared view model can outlive the control.
    if (memoryViewModel_) memoryViewModel_->removeObserver(observer_);
}

void MemoryResetControl::confirmingChanged() { dialog_->presentedChanged(); }

void MemoryResetControl::refresh() {
    // A null view model counts as idle, which leaves the button visible.
    const bool resetting = memoryViewModel_ && memoryViewModel_->state() == MemoryConnectorViewModel::State::resetting;
    button_->setVisible(!resetting);
    spinner_->setVisible(resetting);
}

}  // namespace lumora::settings
