/*
 * Sets a widget's cursor on Enter and unsets it on Leave, through an event filter owned by the
 * widget. apply() is the one way in and keeps at most one modifier per widget, found again by its
 * object name among the direct children.
 */
#include "UIComponents/widgets/CursorModifier.h"

#include <QEvent>
#include <QWidget>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::uicomponents {

CursorModifier::CursorModifier(QWidget* widget, std::optional<QCursor> cursor) : QObject(widget), cursor_(std::move(cursor)) {
    setObjectName(QStringLiteral("lumora-cursor-modifier"));
    widget->installEventFilter(this);
}

CursorModifier* CursorModifier::apply(QWidget* widget, std::optional<QCursor> cursor) {
    if (auto* earlier = widget->findChild<CursorModifier*>(QStringLiteral("lumora-cursor-modifier"), Qt::FindDirectChildrenOnly)) {
        widget->removeEventFilter(earlier);
        // The earlier modifier will not see the Leave that would have unset its cursor, so this is
        // done before it is deleted. A modifier without a cursor never set one, and the widget's
        // cursor is then left alone.
        if (earlier->cursor_ && widget->testAttribute(Qt::WA_SetCursor)) widget->unsetCursor();
        delete earlier;
    }
    if (!cursor) return nullptr;
    return new CursorModifier(widget, std::move(cursor));
}

bool CursorModifier::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && cursor_) {
        concurrencykit::assertMainThread();
        if (event->type() == QEvent::Enter) widget->setCursor(*cursor_);
        if (event->type() == QEvent::Leave) widget->unsetCursor();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumora::uicomponents
