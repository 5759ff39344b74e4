#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QToolButton;
class QWidget;

namespace lumora::remoteconfigui {

// Named symbols, colours and text styles of the developer screens. The
// symbols come from the kit's symbol set; each button keeps the symbol's name
// in its "systemSymbol" property.
namespace SystemSymbol {

// Shows the symbol `name` on `button`, in `color` (the button's text colour
// when invalid).
void show(QAbstractButton* button, const QString& name, const QColor& color = QColor());

// The symbol shown on `button`, "" when none.
QString shown(const QAbstractButton* button);

// A borderless button showing the symbol `name`.
QToolButton* makeButton(const QString& name, QWidget* parent);

}  // namespace SystemSymbol

namespace SystemColor {
inline QColor green() { return QColor(52, 199, 89); }
inline QColor red() { return QColor(255, 59, 48); }
inline QColor blue() { return QColor(0, 122, 255); }
inline QColor gray() { return QColor(142, 142, 147); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor secondary() { return QColor(128, 128, 128); }
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}
// The colour as a style-sheet value.
inline QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}
}  // namespace SystemColor

namespace TextStyle {
QFont body();
QFont caption();
QFont caption2();
QFont monospacedBody();
QFont monospacedCaption();
}  // namespace TextStyle

}  // namespace lumora::remoteconfigui
