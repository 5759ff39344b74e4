#pragma once

// Shows a cursor while the pointer is over a widget: set when the pointer
// enters, unset when it leaves. Without a cursor the widget is left alone.

#include <QCursor>
#include <QObject>

#include <optional>

class QWidget;

namespace lumora::uicomponents {

class CursorModifier : public QObject {
public:
    // Owned by `widget`; applying again replaces the earlier modifier.
    static CursorModifier* apply(QWidget* widget, std::optional<QCursor> cursor);
    const std::optional<QCursor>& cursor() const noexcept { return cursor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CursorModifier(QWidget* widget, std::optional<QCursor> cursor);
    std::optional<QCursor> cursor_;
};

}  // namespace lumora::uicomponents
