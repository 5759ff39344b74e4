#pragma once

// Whether an input method is composing text in the composer's own text
// widget, and a way to commit that composition. An event filter on the
// widget: an input-method event with a non-empty pre-edit marks text, an
// empty one or the widget losing focus clears it. The widget is held by
// QPointer: without a widget there is no marked text. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::ui {

class TextInputCompositionContext : public QObject {
public:
    TextInputCompositionContext() = default;

    // Follows `widget` from now on (a QPlainTextEdit, QTextEdit or QLineEdit); null follows none.
    void setWidget(QWidget* widget);
    QWidget* widget() const { return widget_.data(); }

    bool hasMarkedText() const { return widget_ && hasMarkedText_; }

    // Commits the composition through the input method and gives the
    // widget's whole text; nothing when nothing was being composed.
    std::optional<std::string> commitMarkedText();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMarkedText(bool marked);
    std::string widgetText() const;

    QPointer<QWidget> widget_;
    bool hasMarkedText_ = false;
    QString preedit_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
