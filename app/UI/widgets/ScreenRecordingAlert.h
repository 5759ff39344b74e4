#pragma once

// The screen-recording gate's alert on the desktop: an informational message
// box, modal, with its two buttons in order, over the application's window
// (raised and activated first; a window manager may refuse, and the alert
// shows all the same).

#include <QPointer>
#include <QWidget>

#include "UI/Kit/ScreenRecordingAccess.h"

class QMessageBox;

namespace lumora::ui {

class MessageBoxScreenRecordingAlerts final : public ScreenRecordingAlertPresenting {
public:
    // `window` may be null or go away: the box then has no parent.
    explicit MessageBoxScreenRecordingAlerts(QWidget* window = nullptr) : window_(window) {}

    void activateApplication() override;
    bool runModal(const ScreenRecordingAlert& alert) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace lumora::ui
