/*
 * Puts named symbols on buttons and supplies the text fonts of these screens, derived from the
 * application font at each call. `show()` records the name on the button itself, where `shown()`
 * reads it back.
 */
#include "RemoteConfigUI/SystemSymbol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QToolButton>
#include <QVariant>

#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::remoteconfigui {

namespace SystemSymbol {

namespace {
constexpr const char* symbolProperty = "systemSymbol";
}

void show(QAbstractButton* button, const QString& name, const QColor& color) {
    button->setProperty(symbolProperty, name);
    button->setAccessibleName(name);
    QPalette palette = button->palette();
    if (color.isValid()) {
        palette.setColor(QPalette::ButtonText, color);
        palette.setColor(QPalette::WindowText, color);
    } else {
        // Without a valid colour the palette returns to the application's, which clears a tint
        // from an earlier call.
        palette = QApplication::palette(button);
    }
    button->setPalette(palette);
    // Follows the button's font as it is at this call: a height of 17 gives 15, and a height of 13
    // gives the minimum of 12.
    const qreal size = std::max(12, QFontMetrics(button->font()).height() - 2);
    button->setIcon(uicomponents::symbolIcon(name, palette.color(QPalette::ButtonText), size));
    button->setIconSize(QSize(qRound(size), qRound(size)));
}

QString shown(const QAbstractButton* button) { return button->property(symbolProperty).toString(); }

QToolButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Reached with Tab, but a click does not take the focus from a text field.
    button->setFocusPolicy(Qt::TabFocus);
    show(button, name);
    return button;
}

}  // namespace SystemSymbol

namespace TextStyle {

namespace {
QFont scaled(QFont font, double factor) {
    // A font sized in pixels reports a point size of -1 and is left unscaled; 10 pt at 0.85
    // becomes 8.5 pt.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}
}  // namespace

QFont body() { return QApplication::font(); }
QFont caption() { return scaled(QApplication::font(), 0.85); }
QFont caption2() { return scaled(QApplication::font(), 0.8); }
QFont monospacedBody() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : font.pointSizeF());
    return font;
}
QFont monospacedCaption() { return scaled(monospacedBody(), 0.85); }

}  // namespace TextStyle

}  // namespace lumora::remoteconfigui
