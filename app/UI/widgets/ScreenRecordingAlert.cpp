/*
 * Shows the alert as a blocking Qt message box and reports whether its settings button was chosen;
 * bringing the window forward is a separate call.
 */
#include "UI/widgets/ScreenRecordingAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace lumora::ui {

void MessageBoxScreenRecordingAlerts::activateApplication() {
    QWidget* window = window_ ? window_->window() : nullptr;
    if (window == nullptr) return;
    window->raise();
    window->activateWindow();
}

bool MessageBoxScreenRecordingAlerts::runModal(const ScreenRecordingAlert& alert) {
    QMessageBox box(window_ ? window_->window() : nullptr);
    box.setIcon(QMessageBox::Information);
    // Markup in the texts is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    QPushButton* open = box.addButton(QString::fromStdString(alert.openSettingsButton), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromStdString(alert.cancelButton), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    // Escape counts as cancel, so it returns false.
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // exec's result is no standard code with custom buttons, so the clicked button is compared.
    return box.clickedButton() == open;
}

}  // namespace lumora::ui
