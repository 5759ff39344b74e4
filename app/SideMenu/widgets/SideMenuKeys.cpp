/*
 * Turns key presses that reach the panel into focus moves and clicks through an event filter.
 * Arrows are consumed even when no control can take the focus, while Return goes on unhandled
 * unless it pressed a button. The focused widget is asked for at each press, so there is no focus
 * state to keep in step.
 */
#include "SideMenu/widgets/SideMenuKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace lumora::sidemenu {

SideMenuKeys::SideMenuKeys(QWidget* panel) : QObject(panel), panel_(panel) {
    // The focused control gets the key first; the keys it leaves come up to the panel.
    panel->installEventFilter(this);
}

bool SideMenuKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != panel_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad arrows and Enter carry KeypadModifier, so it is masked out first. A real modifier
    // such as Shift leaves the key to others.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (key->key()) {
    case Qt::Key_Down: moveFocus(true); return true;
    case Qt::Key_Up: moveFocus(false); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (!button || !panel_->isAncestorOf(button) || !button->isEnabled()) return false;
        button->click();
        return true;
    }
    default: return false;
    }
}

void SideMenuKeys::moveFocus(bool forward) {
    QWidget* focused = QApplication::focusWidget();
    // With the focus outside the panel's children the walk starts at the panel itself.
    if (!focused || !panel_->isAncestorOf(focused)) focused = panel_;
    // The focus chain runs round the window: at most one lap.
    QWidget* next = focused;
    do {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next != panel_ && panel_->isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    } while (next != focused);
}

}  // namespace lumora::sidemenu
