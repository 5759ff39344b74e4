#pragma once

// Event-loop helpers of the composer's widget tests.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>

#include <functional>

namespace lumora::composer::testsupport {

// Runs the event loop (the main executor) until `done`.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The file dialog once it shows.
inline QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    spinUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

}  // namespace lumora::composer::testsupport
