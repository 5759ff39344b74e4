#pragma once

// What the onboarding panels' desktop tests put under them: a plain
// character window on the test X server that counts the presses it gets.

#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace lumora::conversationonboarding::testing {

inline bool exposed(QWidget* widget) { return widget && widget->windowHandle() && widget->windowHandle()->isExposed(); }

class CharacterWidget final : public QWidget {
public:
    CharacterWidget() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(40, 90, 140));
        setPalette(palette);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

}  // namespace lumora::conversationonboarding::testing
