/*
 * Measures and paints a rounded card with a wrapped title, an optional one-line subtitle with an
 * icon, and an optional shadow. A changed request passes through refresh, which updates the
 * accessible name, fixes the widget to its new size hint and schedules a repaint. Sizing runs from
 * the width to the title's wrapped height and then to the card's height. paintEvent walks the same
 * insets and spacings again, so a change to one side has to be made in the other.
 */
#include "UI/Onboarding/widgets/SpotlightTooltip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace spotlight_tooltip {

constexpr qreal horizontalInset = 24;
constexpr qreal verticalInset = 20;
constexpr qreal spacing = 8;
constexpr qreal cornerRadius = 24;
constexpr qreal titleLineSpacing = 4;
// Added both above and below the title, on top of verticalInset.
constexpr qreal titlePadding = 2;
constexpr qreal iconSpacing = 6;
constexpr qreal shadowRadius = 12;
constexpr qreal shadowOffset = 10;

QFont titleFont() { return uicomponents::tracked(uicomponents::systemFont(20, QFont::DemiBold), -0.43); }

QFont subtitleFont() { return uicomponents::systemFont(13, QFont::Bold); }

// The title's lines laid out at `width`, line tops 4 apart beyond the font's height.
void layoutTitle(QTextLayout& layout, qreal width) {
    const QFontMetricsF metrics(layout.font());
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up, which ends the loop. A line
    // gets its width before the next is created, because that width decides where the next one
    // starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.height() + titleLineSpacing;
    }
    layout.endLayout();
}

}  // namespace spotlight_tooltip

namespace tip = spotlight_tooltip;

SpotlightTooltip::SpotlightTooltip(SpotlightRequest request, std::optional<qreal> width, bool hasShadow, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), width_(width), hasShadow_(hasShadow) {
    setAttribute(Qt::WA_TranslucentBackground);
    refresh();
}

void SpotlightTooltip::setRequest(SpotlightRequest request) {
    // An equal request costs no new measuring and no repaint.
    if (request == request_) return;
    request_ = std::move(request);
    refresh();
}

void SpotlightTooltip::refresh() {
    // One element for assistive technology: the title, then the subtitle.
    QString name = QString::fromStdString(request_.title);
    if (request_.subtitle) name += QStringLiteral(", ") + QString::fromStdString(*request_.subtitle);
    setAccessibleName(name);
    // The size is fixed, so it does not follow sizeHint by itself and has to be set again for each
    // new request.
    setFixedSize(sizeHint());
    update();
}

// Zero without a shadow, so the card then starts at the widget's own corner.
qreal SpotlightTooltip::margin() const { return hasShadow_ ? uicomponents::shadowMargin(tip::shadowRadius) : 0; }

// A given width is returned as it is, insets included. Otherwise the wider of the unwrapped title
// and the subtitle row counts: a title of 100.4 and a subtitle of 90 with an icon (90 + 13 + 6 =
// 109) give 109 + 48 = 157.
qreal SpotlightTooltip::cardWidth() const {
    if (width_) return *width_;
    const QFontMetricsF title(tip::titleFont());
    qreal content = title.horizontalAdvance(QString::fromStdString(request_.title));
    if (request_.subtitle) {
        const QFontMetricsF subtitle(tip::subtitleFont());
        qreal line = subtitle.horizontalAdvance(QString::fromStdString(*request_.subtitle));
        // The 13 is the icon's side in paintEvent; the two have to stay equal.
        if (request_.subtitleSystemImage) line += 13 + tip::iconSpacing;
        content = std::max(content, line);
    }
    return std::ceil(content) + 2 * tip::horizontalInset;
}

// Gaps lie only between lines: two lines of a font 24 high take 48 + 4, plus 4 of padding, 56 in
// all. At least one line is counted, even if the layout yields none.
qreal SpotlightTooltip::titleHeight(qreal textWidth) const {
    QTextLayout layout(QString::fromStdString(request_.title), tip::titleFont());
    tip::layoutTitle(layout, textWidth);
    const QFontMetricsF metrics(tip::titleFont());
    const int lines = std::max(1, layout.lineCount());
    return lines * metrics.height() + (lines - 1) * tip::titleLineSpacing + 2 * tip::titlePadding;
}

qreal SpotlightTooltip::cardHeight() const {
    // The floor of 1 keeps a given width of 48 or less from producing an empty or negative line
    // width.
    const qreal textWidth = std::max<qreal>(1, cardWidth() - 2 * tip::horizontalInset);
    qreal height = titleHeight(textWidth);
    if (request_.subtitle) height += tip::spacing + QFontMetricsF(tip::subtitleFont()).height();
    return std::ceil(height + 2 * tip::verticalInset);
}

QRectF SpotlightTooltip::cardRect() const { return QRectF(margin(), margin(), cardWidth(), cardHeight()); }

// The margin goes on all sides; with a shadow the bottom gets 10 more, because the shadow is drawn
// that much lower.
QSize SpotlightTooltip::sizeHint() const {
    const qreal m = margin();
    return QSize(static_cast<int>(std::ceil(cardWidth() + 2 * m)),
                 static_cast<int>(std::ceil(cardHeight() + 2 * m + (hasShadow_ ? tip::shadowOffset : 0))));
}

void SpotlightTooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card, tip::cornerRadius, tip::cornerRadius);

    if (hasShadow_) {
        // Blurred once per size and scale, then only drawn.
        const QString key = QStringLiteral("spotlightTooltip:%1x%2").arg(card.width()).arg(card.height());
        const QImage shadow = uicomponents::cachedShadow(key, card.size(), tip::shadowRadius, devicePixelRatioF(), [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath local;
            local.addRoundedRect(QRectF(QPointF(0, 0), card.size()), tip::cornerRadius, tip::cornerRadius);
            p.fillPath(local, Qt::black);
        });
        // save and restore confine the 0.66 opacity to the shadow; without them the card and its
        // text would turn translucent too.
        painter.save();
        painter.setOpacity(0.66);
        // The card sits at (margin, margin), so the image starts at x 0 and y 10 of the widget.
        painter.drawImage(QPointF(card.left() - margin(), card.top() - margin() + tip::shadowOffset), shadow);
        painter.restore();
    }

    // Filled after the shadow, to cover the part of it that lies under the card.
    painter.fillPath(shape, qColor(Color::Background::elevated));

    const qreal textWidth = card.width() - 2 * tip::horizontalInset;
    QTextLayout title(QString::fromStdString(request_.title), tip::titleFont());
    tip::layoutTitle(title, textWidth);
    painter.setPen(qColor(Color::Label::primary));
    const QPointF titleOrigin(card.left() + tip::horizontalInset, card.top() + tip::verticalInset + tip::titlePadding);
    title.draw(&painter, titleOrigin);

    if (!request_.subtitle) return;
    // Adds up in the same order as cardHeight: inset, title block, spacing.
    const qreal lineTop = card.top() + tip::verticalInset + titleHeight(textWidth) + tip::spacing;
    const QFont font = tip::subtitleFont();
    const QFontMetricsF metrics(font);
    qreal x = card.left() + tip::horizontalInset;
    if (request_.subtitleSystemImage) {
        const qreal side = 13;
        const QRectF square(x, lineTop + (metrics.height() - side) / 2, side, side);
        const std::uint32_t accent = SpotlightStyle::accent;
        // fromRgba reads 0xAARRGGBB, the form the accent is stored in, and keeps its alpha.
        uicomponents::drawSymbol(painter, QString::fromStdString(*request_.subtitleSystemImage), square,
                                 QColor::fromRgba(accent));
        x += side + tip::iconSpacing;
    }
    painter.setFont(font);
    painter.setPen(qColor(Color::Label::secondary));
    // The text gets what the icon leaves up to the right inset. A subtitle too long for a given
    // width ends in an ellipsis, whereas the title wraps.
    const QRectF textRect(x, lineTop, card.right() - tip::horizontalInset - x, metrics.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QString::fromStdString(*request_.subtitle), Qt::ElideRight, textRect.width()));
}

}  // namespace lumora::ui
