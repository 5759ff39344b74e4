#pragma once

// What the window layer's Xvfb tests share: a plain backdrop window of one
// colour under the views, so their pixels show, and a grab of the screen
// saved to $WINDOW_WIDGETS_OUTPUT to be looked at.

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::windowmanagement::xvfbsupport {

inline const QColor kBackdrop(40, 90, 140);

inline std::unique_ptr<QWidget> backdrop(QRect geometry) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    window->setPalette(palette);
    window->setGeometry(geometry);
    window->show();
    EXPECT_TRUE(peers::runEventsUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    return window;
}

inline QImage grabScreen(QRect area, const char* name) {
    QApplication::processEvents();
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));  // let the server draw
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("WINDOW_WIDGETS_OUTPUT")) {
        QDir().mkpath(folder);
        shot.save(QString(folder) + "/" + name);
    }
    return shot;
}

inline int brightness(QRgb pixel) { return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3; }
inline bool isBackdrop(QRgb pixel) { return QColor(pixel) == kBackdrop; }

}  // namespace lumora::windowmanagement::xvfbsupport
