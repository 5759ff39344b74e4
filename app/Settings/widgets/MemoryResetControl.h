#pragma once

// The trailing control of the companion's character row: the red "Reset
// memory" pill, or a small spinner while a reset runs, and the confirmation
// that asks before erasing (the destructive action first, then cancel).
// Confirming starts the reset in a main-executor task that nothing cancels.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "UI/widgets/StatusViews.h"
#include "UIComponents/Binding.h"

class QTimer;

namespace lumora::settings {

class CapsulePillButton;
class MemoryConnectorViewModel;

// A small indeterminate progress indicator: an arc turning once a second.
class SmallSpinner : public QWidget {
public:
    explicit SmallSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

// The confirmation, window-modal over `host`, while the binding holds true:
// the reset first, then cancel; any way it closes sets the binding back to
// false, and the reset starts in a main-executor task nothing cancels.
class MemoryResetDialog : public ui::ConfirmationAlert {
public:
    MemoryResetDialog(QWidget* host, uicomponents::Binding<bool> isConfirmingReset, std::string characterTitle,
                      std::shared_ptr<MemoryConnectorViewModel> memoryViewModel);
};

class MemoryResetControl : public QWidget {
public:
    // `isConfirmingReset` is the hosting row's view state; the row passes the
    // character's title and the memory view model.
    MemoryResetControl(uicomponents::Binding<bool> isConfirmingReset, std::string characterTitle,
                       std::shared_ptr<MemoryConnectorViewModel> memoryViewModel, QWidget* parent = nullptr);
    ~MemoryResetControl() override;

    CapsulePillButton* resetButton() const noexcept { return button_; }
    SmallSpinner* spinner() const noexcept { return spinner_; }
    MemoryResetDialog* dialog() const noexcept { return dialog_; }
    // The row wrote `isConfirmingReset`.
    void confirmingChanged();

private:
    void refresh();

    uicomponents::Binding<bool> isConfirmingReset_;
    std::shared_ptr<MemoryConnectorViewModel> memoryViewModel_;
    CapsulePillButton* button_;
    SmallSpinner* spinner_;
    MemoryResetDialog* dialog_;
    std::uint64_t observer_ = 0;
};

}  // namespace lumora::settings
