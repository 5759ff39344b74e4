/*
 * Sizes and paints the menu's rows and shortcut pills directly with QPainter. One pill sizing
 * function serves both the size hints and the painting, so a row asks for the width its pills will
 * take. A button folds real hover and the forced flag into one highlight state and animates a
 * level from 0 to 1 towards it. paintEvent() then draws that highlight under or over whatever the
 * subclass paints in paintContent(), so subclasses add only their content and leave press dimming
 * and highlight to the base.
 */
#include "SideMenu/widgets/SideMenuChrome.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::sidemenu {

namespace sidemenuchrome {
constexpr double pillSpacing = 3;
constexpr double pillMinimum = 20;
constexpr double pillPadding = 4;
constexpr double pillRadius = 6;
constexpr double rowRadius = 8;
constexpr int highlightMilliseconds = 120;
constexpr double pressedOpacity = 0.6;

QFont pillFont() { return uicomponents::systemFont(11); }
// Short texts still get a full cap: an advance of 7 gives max(20, 7 + 8) = 20, an advance of 30
// gives 38.
double pillWidth(const QString& text) {
    return std::max(pillMinimum, QFontMetricsF(pillFont()).horizontalAdvance(text) + 2 * pillPadding);
}
}  // namespace sidemenuchrome

QPainterPath SideMenuChrome::panelShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, 16, 16);
    return path;
}

// The press opacity is left set on the painter on purpose of use: what the caller draws next is
// dimmed with it, so the caller saves and restores around the row. It is set before the hover
// test, so a press dims even without a highlight.
void SideMenuChrome::paintRowBackground(QPainter& painter, const QRectF& rect, bool hovered, bool pressed) {
    if (pressed) painter.setOpacity(sidemenuchrome::pressedOpacity);
    if (!hovered) return;
    QColor white(Qt::white);
    white.setAlphaF(HoverHighlightStyle{}.opacity);
    QPainterPath path;
    path.addRoundedRect(rect, sidemenuchrome::rowRadius, sidemenuchrome::rowRadius);
    painter.fillPath(path, white);
}

QSizeF SideMenuShortcutPills::size(const SideMenuShortcutRow& row) {
    using namespace sidemenuchrome;
    double width = 0;
    int items = 0;
    if (row.prefix) {
        width += QFontMetricsF(pillFont()).horizontalAdvance(QString::fromStdString(*row.prefix));
        ++items;
    }
    for (const auto& part : row.parts) {
        width += pillWidth(QString::fromStdString(part.text()));
        ++items;
    }
    // Gaps lie between items only: a prefix 30 wide and two 20-wide pills make 70 + 3 * 2 = 76.
    // With no prefix and no parts the width stays 0.
    if (items > 1) width += pillSpacing * (items - 1);
    return {width, pillMinimum};
}

void SideMenuShortcutPills::paint(QPainter& painter, const QRectF& rect, const SideMenuShortcutRow& row) {
    using namespace sidemenuchrome;
    const QSizeF total = size(row);
    // Drawing runs left to right from here, so the last pill ends at the right edge only while the
    // loop below adds the same widths and gaps as size(). A rectangle that is too narrow spills
    // over on its left.
    double x = rect.right() - total.width();
    const double top = rect.center().y() - pillMinimum / 2;
    painter.save();
    painter.setFont(pillFont());
    if (row.prefix) {
        const QString text = QString::fromStdString(*row.prefix);
        const double width = QFontMetricsF(pillFont()).horizontalAdvance(text);
        painter.setPen(ui::qColor(ui::Color::Label::tertiary));
        painter.drawText(QRectF(x, top, width, pillMinimum), Qt::AlignCenter, text);
        x += width + pillSpacing;
    }
    for (const auto& part : row.parts) {
        const QString text = QString::fromStdString(part.text());
        const QRectF pill(x, top, pillWidth(text), pillMinimum);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::qColor(ui::Color::Fill::faint));
        painter.drawRoundedRect(pill, pillRadius, pillRadius);
        painter.setPen(ui::qColor(ui::Color::Label::secondary));
        painter.drawText(pill, Qt::AlignCenter, text);
        x += pill.width() + pillSpacing;
    }
    painter.restore();
}

SideMenuButton::SideMenuButton(HoverHighlightStyle style, QWidget* parent) : QAbstractButton(parent), style_(style) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    highlightAnimation_.setDuration(sidemenuchrome::highlightMilliseconds);
    highlightAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(&highlightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlightLevel_ = value.toDouble();
        update();
    });
    // paintEvent() reads isDown(), so press and release each need a repaint of their own.
    QObject::connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    QObject::connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void SideMenuButton::setHighlighted(bool highlighted) {
    if (forced_ == highlighted) return;
    forced_ = highlighted;
    animateHighlight();
}

void SideMenuButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    animateHighlight();
}

void SideMenuButton::animateHighlight() {
    const double target = showsHighlight() ? 1.0 : 0.0;
    // A running fade is stopped and the new one starts from the level reached: a pointer leaving
    // at 0.4 fades from 0.4 to 0 without a jump. A button that isn't visible takes the target at
    // once, so it shows the settled state when it appears.
    highlightAnimation_.stop();
    if (!isVisible()) {
        highlightLevel_ = target;
        update();
        return;
    }
    highlightAnimation_.setStartValue(highlightLevel_);
    highlightAnimation_.setEndValue(target);
    highlightAnimation_.start();
}

void SideMenuButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // An ignored entry or exit is not replayed later: hovering_ keeps its value until the next
    // pointer change that gets through.
    if (inTransition_ && inTransition_()) return;
    setHovering(true);
    if (onHoverChange) onHoverChange(true);
}

void SideMenuButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (inTransition_ && inTransition_()) return;
    setHovering(false);
    if (onHoverChange) onHoverChange(false);
}

QPainterPath SideMenuButton::highlightPath(const QRectF& rect) const {
    QPainterPath path;
    // A capsule 36 high gets radius 18, which makes its ends half circles.
    const double radius = style_.shape == HoverHighlightStyle::Shape::capsule ? rect.height() / 2 : sidemenuchrome::rowRadius;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void SideMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF rect = QRectF(this->rect());
    // Set before both highlight and content, so both are dimmed. Content that sets an opacity of
    // its own has to multiply it with the painter's, or it would undo the dimming.
    if (isDown()) painter.setOpacity(sidemenuchrome::pressedOpacity);
    auto drawHighlight = [&] {
        if (highlightLevel_ <= 0) return;
        QColor white(Qt::white);
        white.setAlphaF(style_.opacity * highlightLevel_);
        painter.fillPath(highlightPath(rect), white);
    };
    if (style_.placement == HoverHighlightStyle::Placement::background) drawHighlight();
    paintContent(painter, rect);
    if (style_.placement == HoverHighlightStyle::Placement::overlay) drawHighlight();
}

SideMenuRowButton::SideMenuRowButton(QString symbol, QString title, std::optional<SideMenuShortcutRow> shortcut,
                                     QWidget* parent)
    : SideMenuButton({}, parent), symbol_(std::move(symbol)), shortcut_(std::move(shortcut)) {
    setText(title);
    setFixedHeight(36);
}

void SideMenuRowButton::setShortcut(std::optional<SideMenuShortcutRow> shortcut) {
    if (shortcut_ == shortcut) return;
    shortcut_ = std::move(shortcut);
    update();
}

void SideMenuRowButton::setTitle(QString title) {
    if (text() == title) return;
    setText(title);
}

QSize SideMenuRowButton::sizeHint() const {
    // A title 50 wide with pills 40 wide needs 44 + 50 + 8 + 40 = 142. A shortcut that has only a
    // prefix and no parts takes no room, as in paintContent().
    double width = 6 + 24 + 8 + QFontMetricsF(uicomponents::systemFont(13)).horizontalAdvance(text()) + 6;
    if (shortcut_ && !shortcut_->parts.empty()) width += 8 + SideMenuShortcutPills::size(*shortcut_).width();
    return {static_cast<int>(std::ceil(width)), 36};
}

void SideMenuRowButton::paintContent(QPainter& painter, const QRectF& rect) {
    const QRectF inner = rect.adjusted(6, 0, -6, 0);
    const QColor primary = ui::qColor(ui::Color::Label::primary);
    const QRectF symbolFrame(inner.left(), inner.center().y() - 12, 24, 24);
    uicomponents::drawSymbol(painter, symbol_, QRectF(symbolFrame.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), primary);
    double right = inner.right();
    if (shortcut_ && !shortcut_->parts.empty()) {
        const double width = SideMenuShortcutPills::size(*shortcut_).width();
        SideMenuShortcutPills::paint(painter, QRectF(inner.right() - width, inner.top(), width, inner.height()), *shortcut_);
        right -= width + 8;
    }
    painter.setFont(uicomponents::systemFont(13));
    painter.setPen(primary);
    // In a row 200 wide with pills 40 wide the title starts at 38 and may reach 146, so it has 108
    // before it is elided. The clamp to 0 covers a row too narrow for symbol and pills.
    const QRectF titleRect(symbolFrame.right() + 8, inner.top(), std::max(0.0, right - symbolFrame.right() - 8), inner.height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, titleRect.width()));
}

}  // namespace lumora::sidemenu
