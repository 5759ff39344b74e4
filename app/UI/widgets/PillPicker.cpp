/*
 * Paints a row of labels with a moving pill, over which invisible buttons supply clicks and
 * keyboard focus. Segment widths are measured in the constructor, and both the painting and the
 * button geometry come from them through segmentRect. A press only calls onSelect_; the pill and
 * the check marks move when setSelection is called. During a slide nothing stores the current
 * position: pillRect reads it from the animated values at the driver's present time.
 */
#include "UI/widgets/PillPicker.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace pill_picker {

QFont labelFont() { return uic::systemFont(14, QFont::Medium); }

// A segment: presses inside its capsule, and what assistive technology reads.
class Segment : public uic::ShapedButton {
public:
    Segment(const QString& label, std::function<void()> press, QWidget* parent) : ShapedButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // Tab reaches a segment, while a mouse press leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this, press = std::move(press)] {
            // The picker owns the selection: a press never checks the segment itself.
            setChecked(!isChecked());
            // Called after the undo, since the callback may lead to setSelection, whose check
            // marks must be the last ones written.
            press();
        });
    }
    QPainterPath hitShape() const override { return uic::capsule(QRectF(rect())); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace pill_picker

PillPickerRow::PillPickerRow(std::vector<QString> labels, std::optional<std::size_t> selection,
                             std::function<void(std::size_t)> onSelect, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), onSelect_(std::move(onSelect)) {
    setFont(pill_picker::labelFont());
    const QFontMetricsF metrics(font());
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // The inset counts on both sides: a label 40 wide makes a segment of 64.
        widths_.push_back(metrics.horizontalAdvance(labels_[i]) + 2 * kPillSegmentInset);
        buttons_.push_back(new pill_picker::Segment(labels_[i], [this, i] {
            if (onSelect_) onSelect_(i);
        }, this));
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("picker"));
    layoutSegments();
    selection_ = selection && *selection < labels_.size() ? selection : std::nullopt;
    if (selection_) {
        const QRectF pill = segmentRect(*selection_);
        // The first pill is placed without a slide.
        pillX_.setImmediately(pill.x());
        pillWidth_.setImmediately(pill.width());
    }
    // An empty selection_ equals no index, so every segment is unchecked. setChecked does not emit
    // clicked, so onSelect_ stays silent.
    for (std::size_t i = 0; i < buttons_.size(); ++i) static_cast<QAbstractButton*>(buttons_[i])->setChecked(selection_ == i);
}

PillPickerRow::~PillPickerRow() = default;

// Segments 64 and 84 wide give 148 + 8 = 156 by 28 + 8 = 36.
QSize PillPickerRow::sizeHint() const {
    qreal width = 0;
    for (qreal w : widths_) width += w;
    return QSize(qCeil(width + 2 * kPillTrackInset), qCeil(kPillSegmentHeight + 2 * kPillTrackInset));
}

// With widths 64 and 84, segment 1 starts at 4 + 64 = 68. An index past the end gives an
// empty-width rectangle after the last segment.
QRectF PillPickerRow::segmentRect(std::size_t index) const {
    qreal x = kPillTrackInset;
    for (std::size_t i = 0; i < index && i < widths_.size(); ++i) x += widths_[i];
    return QRectF(x, kPillTrackInset, index < widths_.size() ? widths_[index] : 0, kPillSegmentHeight);
}

std::optional<QRectF> PillPickerRow::pillRect() const {
    if (!selection_) return std::nullopt;
    const auto now = driver_.now();
    return QRectF(pillX_.value(now), kPillTrackInset, pillWidth_.value(now), kPillSegmentHeight);
}

bool PillPickerRow::isSliding() const {
    const auto now = driver_.now();
    return pillX_.isAnimating(now) || pillWidth_.isAnimating(now);
}

// Throws std::out_of_range for an index past the end, unlike segmentRect.
QWidget* PillPickerRow::segmentButton(std::size_t index) const { return buttons_.at(index); }

void PillPickerRow::setSelection(std::optional<std::size_t> selection) {
    if (selection && *selection >= labels_.size()) selection.reset();
    const bool had = selection_.has_value();
    selection_ = selection;
    for (std::size_t i = 0; i < buttons_.size(); ++i) static_cast<QAbstractButton*>(buttons_[i])->setChecked(selection_ == i);
    if (selection_) {
        const QRectF target = segmentRect(*selection_);
        // Without an earlier selection the pill has no place to slide from, so it appears directly
        // at its target.
        if (!had || uic::environmentValue<uic::ReduceMotionKey>(this)) {
            pillX_.setImmediately(target.x());
            pillWidth_.setImmediately(target.width());
        } else {
            const auto now = driver_.now();
            const auto curve = uic::Curve::easeInOut(kPillSlideSeconds);
            pillX_.animateTo(target.x(), curve, now);
            pillWidth_.animateTo(target.width(), curve, now);
            // The callback changes no state and only keeps frames coming while the position or the
            // width still moves.
            driver_.run([this](uic::FrameTicker::Instant at) { return pillX_.isAnimating(at) || pillWidth_.isAnimating(at); });
        }
    }
    // Needed for a jump or a cleared selection too, where no animation runs.
    update();
}

void PillPickerRow::layoutSegments() {
    // Rounds outwards, so fractional widths leave no gap between buttons: a segment from 4 to 68.4
    // covers up to 69, and its neighbour starts at 68.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setGeometry(segmentRect(i).toAlignedRect());
}

void PillPickerRow::resizeEvent(QResizeEvent*) { layoutSegments(); }

void PillPickerRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void PillPickerRow::drawLabels(QPainter& painter, const QColor& color) const {
    painter.setPen(color);
    for (std::size_t i = 0; i < labels_.size(); ++i) painter.drawText(segmentRect(i), Qt::AlignCenter, labels_[i]);
}

void PillPickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.fillPath(uic::capsule(QRectF(QPointF(), QSizeF(sizeHint()))), qColor(Color::Fill::strong));
    const std::optional<QRectF> pill = pillRect();
    if (pill) painter.fillPath(uic::capsule(*pill), qColor(Color::Label::primary));
    drawLabels(painter, qColor(Color::Label::secondary));
    // Without a pill the light labels are the finished picture.
    if (!pill) return;
    painter.setClipPath(uic::capsule(*pill));
    // The same rectangles put the dark glyphs exactly over the light ones. Halfway from x 4, width
    // 64 to x 68, width 84 the pill spans 36 to 110, and only the glyph parts inside that span
    // turn dark.
    drawLabels(painter, qColor(Color::Background::deep));
}

}  // namespace lumora::ui
