#pragma once

// What the onboarding's view tests on Xvfb share: the screenshot folder and
// a window painted in the onboarding's dark background.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"

namespace lumora::onboarding::testsupport {

inline void saveShot(const QImage& shot, const QString& name) { ui::testsupport::saveShotIn("ONBOARDING_OUTPUT", shot, name); }

class DarkHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::qColor(ui::Color::Background::base)); }
};

}  // namespace lumora::onboarding::testsupport
