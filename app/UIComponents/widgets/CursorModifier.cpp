#include "UIComponents/widgets/CursorModifier.h"

#include <QEvent>
#include <QThread>
#include <QWidget>

namespace lumora::uicomponents {

CursorModifier::CursorModifier(QWidget* widget, std::optional<QCursor> cursor) : QObject(widget), cursor_(std::move(cursor)) {
    setObjectName(QStringLiteral("lumora-cursor-modifier"));
    widget->installEventFilter(this);
}

CursorModifier* CursorModifier::apply(QWidget* widget, std::optional<QCursor> cursor) {
    if (auto* earlier = widget->findChild<CursorModifier*>(QStringLiteral("lumora-cursor-modifier"), Qt::FindDirectChildrenOnly)) {
        widget->removeEventFilter(earlier);
        if (earlier->cursor_ && widget->testAttribute(Qt::WA_SetCursor)) widget->unsetCursor();
        delete earlier;
    }
    if (!cursor) return nullptr;
    return new CursorModifier(widget, std::move(cursor));
}

bool CursorModifier::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && cursor_) {
        Q_ASSERT(QThread::currentThread() == widget->thread());
        if (event->type() == QEvent::Enter) widget->setCursor(*cursor_);
        if (event->type() == QEvent::Leave) widget->unsetCursor();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumora::uicomponents
