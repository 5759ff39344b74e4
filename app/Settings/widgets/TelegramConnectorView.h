#pragma once

// The companion's messenger row: the Telegram icon, title and a subtitle
// naming the character; trailing, the link's control by state (connect, a
// spinner while pending or unlinking, beside Cancel while pending, so that a
// link that does not complete can be given up; disconnect behind a
// confirmation).
// While connected the whole identity block opens the bot's chat. A refused
// link shows the shared link-error alert. On screen the row follows the
// character's link through its view model; the task ends when the row leaves.

#include <QAbstractButton>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Settings/widgets/SettingsRowKit.h"

class QLabel;
class QMessageBox;
class QStackedLayout;

namespace lumora::core {
class TelegramConnectionViewModel;
}
namespace lumora::ui {
class ConfirmationAlert;
}

namespace lumora::settings {

class SmallSpinner;

class TelegramConnectorView : public SettingsRow {
public:
    TelegramConnectorView(std::string characterTitle, std::string characterId,
                          std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QWidget* parent = nullptr);
    ~TelegramConnectorView() override;

    const std::string& characterId() const noexcept { return characterId_; }
    QAbstractButton* identity() const noexcept { return identity_; }
    QLabel* subtitle() const noexcept { return subtitle_; }
    CapsulePillButton* connectButton() const noexcept { return connect_; }
    CapsulePillButton* disconnectButton() const noexcept { return disconnect_; }
    SmallSpinner* spinner() const noexcept { return spinner_; }
    CapsulePillButton* cancelButton() const noexcept { return cancel_; }
    ui::ConfirmationAlert* disconnectConfirmation() const noexcept { return confirmation_; }
    QMessageBox* errorAlert() const noexcept { return errorAlert_; }
    bool isObserving() const noexcept { return observation_.has_value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void errorFlagChanged();
    void stopObserving();

    std::string characterId_;
    std::shared_ptr<core::TelegramConnectionViewModel> viewModel_;
    QAbstractButton* identity_;
    QLabel* subtitle_;
    QStackedLayout* controls_;
    CapsulePillButton* connect_;
    CapsulePillButton* disconnect_;
    SmallSpinner* spinner_;
    CapsulePillButton* cancel_;
    QWidget* spinnerFrame_;
    bool isConfirmingDisconnect_ = false;
    ui::ConfirmationAlert* confirmation_;
    QPointer<QMessageBox> errorAlert_;
    std::optional<concurrencykit::TaskHandle<void>> observation_;
    concurrencykit::ChangeObservers::Token stateObserver_{};
    concurrencykit::ChangeObservers::Token errorObserver_{};
};

}  // namespace lumora::settings
