/*
 * Tracks the pre-edit of one followed widget by filtering its events, and can turn it into
 * committed text. Input-method, focus-out and hide events update the stored pre-edit and a flag,
 * and observers are told only when the flag flips. A commit asks the platform's input method first
 * and falls back to the stored pre-edit.
 */
#include "UI/widgets/TextInputCompositionContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::ui {

void TextInputCompositionContext::setWidget(QWidget* widget) {
    concurrencykit::assertMainThread();
    if (widget_ == widget) return;
    if (widget_) widget_->removeEventFilter(this);
    widget_ = widget;
    preedit_.clear();
    if (widget_) widget_->installEventFilter(this);
    setMarkedText(false);
}

// The filter runs before the widget handles the event, so observers notified from here still see
// the widget's old text.
bool TextInputCompositionContext::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_.data()) {
        if (event->type() == QEvent::InputMethod) {
            const auto* input = static_cast<QInputMethodEvent*>(event);
            preedit_ = input->preeditString();
            setMarkedText(!preedit_.isEmpty());
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            preedit_.clear();
            setMarkedText(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TextInputCompositionContext::setMarkedText(bool marked) {
    if (marked == hasMarkedText_) return;
    // Stored before notifying, so an observer that asks gets the new state.
    hasMarkedText_ = marked;
    observers_.notify();
}

// A null widget or one of another type matches no cast and gives an empty string.
std::string TextInputCompositionContext::widgetText() const {
    QWidget* widget = widget_.data();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->toPlainText().toStdString();
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) return rich->toPlainText().toStdString();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text().toStdString();
    return {};
}

std::optional<std::string> TextInputCompositionContext::commitMarkedText() {
    if (!hasMarkedText()) return std::nullopt;
    QGuiApplication::inputMethod()->commit();
    // Without an input method to do it (none is running, or it ignored the
    // request), the pre-edit is handed to the widget as committed text.
    if (hasMarkedText_ && widget_) {
        QInputMethodEvent commit;
        // The event needs its own copy: sending it passes through eventFilter, which clears
        // preedit_ before the widget receives the text.
        commit.setCommitString(preedit_);
        QCoreApplication::sendEvent(widget_.data(), &commit);
    }
    preedit_.clear();
    setMarkedText(false);
    return widgetText();
}

}  // namespace lumora::ui
