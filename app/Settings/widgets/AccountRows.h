#pragma once

// The account section's rows: the signed-in user's e-mail (verbatim, cut in
// the middle when too long) and the two account actions, delete and log out.
// Deleting asks in the shared account-deletion confirmation, runs the view
// model's deletion and shows its progress on the button; a failure shows an
// alert. Both follow the settings view model and keep no state of their own.

#include <QWidget>

#include <memory>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Settings/widgets/SettingsRowKit.h"

namespace lumora::ui {
class AccountDeletionAlert;
class ConfirmationAlert;
}  // namespace lumora::ui

namespace lumora::settings {

class SettingsViewModel;

// The e-mail of the view model's current user; empty without a store, a user or an e-mail.
std::string accountEmail(const SettingsViewModel& viewModel);

class AccountEmailRow : public SettingsRow {
public:
    explicit AccountEmailRow(QString email, QWidget* parent = nullptr);
    // 13 px regular primary, verbatim, elided in the middle.
    SettingsValueText* email() const noexcept { return static_cast<SettingsValueText*>(label()); }
};

class AccountActionsRow : public QWidget {
public:
    explicit AccountActionsRow(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent = nullptr);
    ~AccountActionsRow() override;

    CapsulePillButton* deleteButton() const noexcept { return delete_; }
    CapsulePillButton* logOutButton() const noexcept { return logOut_; }
    ui::AccountDeletionAlert* confirmation() const noexcept { return confirmation_; }
    ui::ConfirmationAlert* failureAlert() const noexcept { return failure_; }

private:
    void refresh();

    std::shared_ptr<SettingsViewModel> viewModel_;
    CapsulePillButton* delete_ = nullptr;
    CapsulePillButton* logOut_;
    ui::AccountDeletionAlert* confirmation_;
    ui::ConfirmationAlert* failure_;
    QString deleteText_;
    concurrencykit::ChangeObservers::Token observer_{};
};

}  // namespace lumora::settings
