#pragma once

// The side menu by keyboard: Down and Up move the focus to the next or the
// previous control the menu shows (round at the ends), Return and Enter press
// the focused one, as Space does. Escape is the panel's dismiss monitor's.
// Watches the panel's widgets; lives as the panel's child. Main thread only.

#include <QObject>

class QWidget;

namespace lumora::sidemenu {

class SideMenuKeys final : public QObject {
public:
    explicit SideMenuKeys(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveFocus(bool forward);

    QWidget* panel_;
};

}  // namespace lumora::sidemenu
