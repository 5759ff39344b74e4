/*
 * Shows the signed-in e-mail and the delete and log-out buttons of the account section. A click on
 * delete sets a flag on the view model, the confirmation alert works on that flag through a
 * binding, and confirming it spawns the deletion on the main executor. Log out goes straight to
 * the window coordinator. Changes come back through one observer, which runs refresh() to bring
 * titles, widths, enabled states and both alerts in line with the view model.
 */
#include "Settings/widgets/AccountRows.h"

#include <QHBoxLayout>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Account/CurrentUserStore.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/FlagBinding.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::settings {

namespace ck = concurrencykit;
namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

std::string accountEmail(const SettingsViewModel& viewModel) {
    const auto& store = viewModel.currentUserStore();
    // Evaluated left to right, so the user is read only once there is a store, and the e-mail only
    // once there is a user.
    if (!store || !store->user() || !store->user()->email) return {};
    return *store->user()->email;
}

// MARK: E-mail

AccountEmailRow::AccountEmailRow(QString email, QWidget* parent)
    : SettingsRow(new SettingsValueText(std::move(email), uic::systemFont(13), qColor(Color::Label::primary), Qt::ElideMiddle),
                  nullptr, parent) {
    // Expanding lets the address take the row's spare width before it has to be elided.
    label()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// MARK: Actions

namespace accountrows {

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

CapsulePillButton* pill(QColor foreground, const QString& title, const char* name) {
    auto* button = new CapsulePillButton({foreground}, title);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(28);
    return button;
}

// The pointer is taken by value so that it lives in the coroutine frame and keeps the view model
// alive across the co_await. A reference could dangle once the caller returns.
ck::Task<void> deleteAccount(std::shared_ptr<SettingsViewModel> viewModel) { co_await viewModel->deleteAccount(); }

}  // namespace accountrows

AccountActionsRow::AccountActionsRow(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addStretch(1);
    delete_ = accountrows::pill(qColor(Color::Accent::red), accountrows::text("settings__account__delete"), "deleteAccount");
    // The platform's primary label colour: white on the dark appearance.
    logOut_ = accountrows::pill(QColor(Qt::white), accountrows::text("settings__account__log_out"), "logOut");
    stack->addWidget(delete_, 0, Qt::AlignVCenter);
    stack->addWidget(logOut_, 0, Qt::AlignVCenter);

    // The alert closures hold the view model weakly, so they do not prolong its life. With the
    // model gone, confirming does nothing.
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    auto flag = [weak](bool (SettingsViewModel::*get)() const, void (SettingsViewModel::*set)(bool)) {
        return flagBinding(weak, get, set);
    };
    confirmation_ = ui::accountDeletionAlert(
        this, flag(&SettingsViewModel::isDeleteAccountAlertPresented, &SettingsViewModel::setDeleteAccountAlertPresented), [weak] {
            // Runs on: leaving the pane does not stop a confirmed deletion.
            if (auto model = weak.lock()) ck::spawn(ck::mainExecutor(), accountrows::deleteAccount(model), {.name = "Settings.deleteAccount"});
        });
    failure_ = new ui::ConfirmationAlert(
        this, flag(&SettingsViewModel::isDeleteFailureAlertPresented, &SettingsViewModel::setDeleteFailureAlertPresented),
        {settingsText("settings__account__delete_failed_title"), settingsText("settings__account__delete_failed_message"),
         core::LocalizedText{}, settingsText("settings__dialog__ok"), false, true},
        {});

    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_) viewModel_->setDeleteAccountAlertPresented(true);
    });
    connect(logOut_, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_) return;
        if (auto coordinator = viewModel_->coordinator()) coordinator->signOut(windowmanagement::WindowCoordinator::SignOutReason::settings);
    });
    // Registered after the buttons and alerts exist, because refresh() dereferences all four. The
    // direct call below fills in the initial state.
    if (viewModel_) observer_ = viewModel_->addObserver([this] { refresh(); });
    refresh();
}

AccountActionsRow::~AccountActionsRow() {
    // The observer captures this, so it has to go before the row does. The shared pointer
    // guarantees that the view model still exists here.
    if (viewModel_) viewModel_->removeObserver(observer_);
}

void AccountActionsRow::refresh() {
    const bool deleting = viewModel_ && viewModel_->isDeletingAccount();
    const QString title = accountrows::text(deleting ? "settings__account__deleting" : "settings__account__delete");
    if (title != delete_->text()) {
        delete_->setText(title);
        delete_->updateGeometry();
    }
    // The width is fixed, so it has to be set again when the title switches between the delete and
    // the deleting text; otherwise the old width would stay.
    delete_->setFixedWidth(delete_->sizeHint().width());
    logOut_->setFixedWidth(logOut_->sizeHint().width());
    // Both actions are locked while a deletion runs, so it cannot be started twice from here or
    // overlap with a log-out from this row.
    delete_->setEnabled(!deleting);
    logOut_->setEnabled(!deleting);
    // A notification does not say what changed, so both alerts are told to look at their flags
    // every time.
    confirmation_->presentedChanged();
    failure_->presentedChanged();
}

}  // namespace lumora::settings
