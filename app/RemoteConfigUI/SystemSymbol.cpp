#include "RemoteConfigUI/SystemSymbol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QToolButton>
#include <QVariant>

namespace lumora::remoteconfigui {

namespace SystemSymbol {

namespace {
constexpr const char* symbolProperty = "systemSymbol";
}

QString glyph(const QString& name) {
    if (name == "checkmark") return QString::fromUtf8("\u2713");
    if (name == "eraser") return QString::fromUtf8("\u232B");
    if (name == "xmark") return QString::fromUtf8("\u2715");
    if (name == "chevron.left") return QString::fromUtf8("\u2039");
    if (name == "magnifyingglass") return QString::fromUtf8("\u2315");
    if (name == "doc.on.doc") return QString::fromUtf8("\u29C9");
    return QStringLiteral("?");
}

void show(QAbstractButton* button, const QString& name, const QColor& color) {
    button->setText(glyph(name));
    button->setProperty(symbolProperty, name);
    button->setAccessibleName(name);
    QPalette palette = button->palette();
    if (color.isValid()) {
        palette.setColor(QPalette::ButtonText, color);
        palette.setColor(QPalette::WindowText, color);
    } else {
        palette = QApplication::palette(button);
    }
    button->setPalette(palette);
}

QString shown(const QAbstractButton* button) { return button->property(symbolProperty).toString(); }

QToolButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    show(button, name);
    return button;
}

}  // namespace SystemSymbol

namespace TextStyle {

namespace {
QFont scaled(QFont font, double factor) {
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
