#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace lumora::remoteconfigui {

// A modal alert attached to `parent` with "Cancel" and a confirming button,
// shown at once without blocking. `onAnswer` runs once, with whether the
// confirming button was chosen (closing the alert otherwise answers false).
// The alert deletes itself when closed.
QMessageBox* showConfirmation(QWidget* parent, const QString& title, const QString& message,
                              const QString& confirmLabel, QMessageBox::ButtonRole confirmRole,
                              std::function<void(bool confirmed)> onAnswer);

}  // namespace lumora::remoteconfigui
