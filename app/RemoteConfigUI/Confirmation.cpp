/*
 * Builds a message box and reports its answer from whichever signal comes first, the button click
 * or the end of the dialog.
 */
#include "RemoteConfigUI/Confirmation.h"

#include <QPushButton>

#include <memory>
#include <utility>

namespace lumora::remoteconfigui {

QMessageBox* showConfirmation(QWidget* parent, const QString& title, const QString& message,
                              const QString& confirmLabel, QMessageBox::ButtonRole confirmRole,
                              std::function<void(bool confirmed)> onAnswer) {
    auto* alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(title);
    alert->setText(title);
    alert->setInformativeText(message);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = alert->addButton(confirmLabel, confirmRole);
    // Both handlers share this one function. The first to run swaps it for null before calling it,
    // so after a click on the confirming button the later `finished` finds nothing to call and
    // cannot add a false answer.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(onAnswer));
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [answer, confirm](QAbstractButton* clicked) {
        if (auto once = std::exchange(*answer, nullptr)) once(clicked == confirm);
    });
    QObject::connect(alert, &QDialog::finished, alert, [answer] {
        if (auto once = std::exchange(*answer, nullptr)) once(false);
    });
    alert->open();
    return alert;
}

}  // namespace lumora::remoteconfigui
