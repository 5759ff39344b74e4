/*
 * Paints two small widgets by hand, with no child widgets or layouts: a pill button with an eye,
 * text and a turned badge, and a two-line label whose first line is tilted. For the button, the
 * measured text sets pillSize, sizeHint adds the badge's room, and pillRect places the pill in
 * whatever size the widget ends up with. Painting, the badge's position and hit testing start from
 * pillRect, so a change there moves them together. The label measures with its own font() in both
 * sizeHint and paintEvent, and the two must agree for the lettering to fit.
 */
#include "DiaryViews/widgets/DiaryRevealButton.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {
namespace reveal_button {

// Across the pill: 20 leading, the 18 eye, 8 of spacing, the text, then 24 trailing, so 70 besides
// the text. pillSize adds these up and paintEvent steps through them.
constexpr double kEye = 18;
constexpr double kLeading = 20;
constexpr double kTrailing = 24;
constexpr double kSpacing = 8;
// Room above and to the right for the badge's overhang (6 right, 10 up) and its turn.
constexpr double kRoomTop = 18;
// sizeHint adds both rooms and pillRect takes them off again; they must stay paired or the pill
// leaves its place.
constexpr double kRoomRight = 16;
// In degrees; a negative angle turns counter-clockwise, as y runs downwards.
constexpr double kBadgeTurn = -18;

QString text(const core::LocalizedText& localized) { return QString::fromStdString(localized.resolved()); }
QFont textFont() { return displayFont(16); }
QFont badgeFont() { return displayFont(13); }

}  // namespace reveal_button

// The text is set first because the accessible name and the pill's width are both read from
// text(). An empty action is never connected, so calling an empty function on a click is ruled
// out.
DiaryRevealButton::DiaryRevealButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setText(reveal_button::text(Strings::characterDiaryReveal()));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The width is rounded up to a whole point: text 61.3 wide gives 131.3, so 132.
QSizeF DiaryRevealButton::pillSize() const {
    const double textWidth = QFontMetricsF(reveal_button::textFont()).horizontalAdvance(text());
    return {std::ceil(reveal_button::kLeading + reveal_button::kEye + reveal_button::kSpacing + textWidth +
                      reveal_button::kTrailing),
            kHeight};
}

// The text is drawn centred, so the extra 6 and 4 become 3 at each side and 2 above and below.
QSizeF DiaryRevealButton::badgeSize() const {
    const QFontMetricsF metrics(reveal_button::badgeFont());
    return {metrics.horizontalAdvance(reveal_button::text(Strings::characterDiaryNew())) + 6, metrics.height() + 4};
}

QRectF DiaryRevealButton::pillRect() const {
    const QSizeF pill = pillSize();
    // Centred in what the widget is given, leaving the badge's room.
    const double x = (width() - reveal_button::kRoomRight - pill.width()) / 2;
    // At the hinted height of 62 this is (62 + 18 − 44) / 2 = 18, so the pill ends at the bottom
    // edge. Further height is split evenly above and below.
    const double y = (height() + reveal_button::kRoomTop - pill.height()) / 2;
    // In a widget that is too narrow the left edge stays at 0 and the pill runs out on the right.
    return {std::max(0.0, x), y, pill.width(), pill.height()};
}

QRectF DiaryRevealButton::badgeRect() const {
    const QRectF pill = pillRect();
    const QSizeF badge = badgeSize();
    // Its top-right corner on the pill's, then 6 right and 10 up.
    return {pill.right() - badge.width() + 6, pill.top() - 10, badge.width(), badge.height()};
}

QSize DiaryRevealButton::sizeHint() const {
    const QSizeF pill = pillSize();
    return {static_cast<int>(std::ceil(pill.width() + reveal_button::kRoomRight)),
            static_cast<int>(std::ceil(pill.height() + reveal_button::kRoomTop))};
}

// Only the rounded pill takes clicks; the room around it, and the part of the badge outside it, do
// not.
bool DiaryRevealButton::hitButton(const QPoint& position) const {
    QPainterPath pill;
    const QRectF rect = pillRect();
    pill.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return pill.contains(QPointF(position));
}

void DiaryRevealButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = pillRect();
    const QColor white = qColor(Color::Label::primary);

    // The label: eye, then the text, vertically centred.
    const double eyeX = pill.left() + reveal_button::kLeading;
    uicomponents::drawSymbol(painter, QStringLiteral("eye"),
                             QRectF(eyeX, pill.center().y() - reveal_button::kEye / 2, reveal_button::kEye,
                                    reveal_button::kEye),
                             white);
    painter.setFont(reveal_button::textFont());
    painter.setPen(white);
    const double textX = eyeX + reveal_button::kEye + reveal_button::kSpacing;
    // The room comes to the pill's width − 70 + 1, at least a point more than the measured text.
    painter.drawText(QRectF(textX, pill.top(), pill.right() - reveal_button::kTrailing - textX + 1, pill.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    // The outline only: the button is transparent inside.
    QColor outline(255, 255, 255);
    // A press shows only here, as double the outline's opacity.
    outline.setAlphaF(isDown() ? 0.24 : 0.12);
    painter.setPen(QPen(outline, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // The badge, over the outline.
    const QRectF badge = badgeRect();
    painter.save();
    // Moving the centre to the origin and back makes the badge turn about its own centre; a bare
    // rotate would swing it around the widget's top-left corner.
    painter.translate(badge.center());
    painter.rotate(reveal_button::kBadgeTurn);
    painter.translate(-badge.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Color::Accent::chartreuse));
    // Half the height gives fully round ends up to a badge 32 high; beyond that the radius stays
    // at 16.
    const double radius = std::min(16.0, badge.height() / 2);
    painter.drawRoundedRect(badge, radius, radius);
    painter.setFont(reveal_button::badgeFont());
    painter.setPen(qColor(Color::Background::base));
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, reveal_button::text(Strings::characterDiaryNew()));
    painter.restore();
}

namespace new_entry_label {

constexpr double kTurn = 3.4;
// How far the second line moves up into the first; sizeHint takes the same amount off the height.
constexpr double kOverlap = 3;

QString first() { return QString::fromStdString(Strings::conversationDiaryNew().resolved()); }
QString second() { return QString::fromStdString(Strings::conversationDiaryEntry().resolved()); }

}  // namespace new_entry_label

DiaryNewEntryLabel::DiaryNewEntryLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    uicomponents::setAccessibilityHidden(this);
}

// Two lines less the overlap, with a point of margin all round: a line height of 11 gives 22 − 3 +
// 2 = 21.
QSize DiaryNewEntryLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double width = std::max(metrics.horizontalAdvance(new_entry_label::first()),
                                  metrics.horizontalAdvance(new_entry_label::second()));
    return {static_cast<int>(std::ceil(width)) + 2,
            static_cast<int>(std::ceil(2 * metrics.height() - new_entry_label::kOverlap)) + 2};
}

void DiaryNewEntryLabel::changeEvent(QEvent* event) {
    // The hint depends on font(), so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void DiaryNewEntryLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    // Both lines end a point in from the right edge, which is half of the 2 that sizeHint adds to
    // the width.
    const double right = width() - 1;
    // Trailing-aligned; the first line turned clockwise about its centre.
    const QRectF top(right - metrics.horizontalAdvance(new_entry_label::first()), 1,
                     metrics.horizontalAdvance(new_entry_label::first()), metrics.height());
    painter.save();
    painter.translate(top.center());
    painter.rotate(new_entry_label::kTurn);
    painter.translate(-top.center());
    painter.drawText(top, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, new_entry_label::first());
    painter.restore();
    const QRectF bottom(right - metrics.horizontalAdvance(new_entry_label::second()),
                        top.bottom() - new_entry_label::kOverlap, metrics.horizontalAdvance(new_entry_label::second()),
                        metrics.height());
    painter.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, new_entry_label::second());
}

}  // namespace lumora::ui
