#include "RemoteConfigUI/SearchField.h"

#include <QTimer>

#include <utility>

namespace lumora::remoteconfigui {

SearchField::SearchField(Binding text, bool autoFocus, QWidget* parent)
    : QLineEdit(parent), binding_(std::move(text)) {
    setPlaceholderText(QStringLiteral("Search"));
    setClearButtonEnabled(true);
    if (binding_.get) setText(QString::fromStdString(binding_.get()));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& value) {
        if (binding_.set) binding_.set(value.toStdString());
    });
    if (autoFocus) {
        // After the current turn of the event loop, once the field has been placed;
        // the timer dies with the field.
        QTimer::singleShot(0, this, [this] {
            if (!isWindow()) setFocus(Qt::OtherFocusReason);
        });
    }
}

void SearchField::updateText() {
    if (!binding_.get) return;
    const QString wanted = QString::fromStdString(binding_.get());
    if (text() != wanted) setText(wanted);
}

}  // namespace lumora::remoteconfigui
