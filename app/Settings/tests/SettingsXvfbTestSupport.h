#pragma once

// Shared by the settings tests on the shared Xvfb: a dark window the size of
// a pane, showing it and keeping its picture in test-output/settings.

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::settings::widgettest {

inline void save(const QImage& shot, const QString& name) { ui::testsupport::saveShotIn("SETTINGS_OUTPUT", shot, name); }

inline std::unique_ptr<QWidget> paneWindow(int width, int height) {
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, ui::qColor(ui::Color::Background::base));
    window->setPalette(palette);
    window->resize(width, height);
    return window;
}

// Shows the window, waits until it is exposed and painted, and grabs it.
inline QImage shown(QWidget& window) {
    window.show();
    EXPECT_TRUE(peers::runEventsUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    return ui::testsupport::grabWindow(window);
}

}  // namespace lumora::settings::widgettest
