/*
 * Paints one frame of a card growing into the detail view, from still images instead of live
 * widgets. The setters store the images, the source rectangle and the progress and ask for a
 * repaint; the owner drives the progress, as there is no timer here. Painting has three forms: a
 * plain fade without a source, a growing window of detail without a preview, and a crossfade when
 * both are present. The frame painter uses only its arguments, so it can draw on other devices
 * too.
 */
#include "DiaryViews/widgets/DiaryEntryExpansion.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "DiaryViews/DiaryWindowRules.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/AccessibilityHidden.h"

namespace lumora::ui {
namespace diary_entry_expansion {

// A snapshot as a brush whose pixels land on `origin`, at the image's own scale.
QBrush snapshotBrush(const QImage& image, QPointF origin) {
    QBrush brush(image);
    const qreal scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // The scaling applies to the image first and the shift second, so the origin is not divided.
    // At a ratio of 2, image pixel 200 lands 100 points from the origin.
    brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()).scale(1 / scale, 1 / scale));
    return brush;
}

}  // namespace diary_entry_expansion

namespace entry_expansion = diary_entry_expansion;

DiaryEntryExpansionRegular::DiaryEntryExpansionRegular(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    uicomponents::setAccessibilityHidden(this);
}

void DiaryEntryExpansionRegular::setSnapshots(QImage detail, std::optional<QImage> preview) {
    detail_ = std::move(detail);
    preview_ = std::move(preview);
    update();
}

void DiaryEntryExpansionRegular::setPreview(std::optional<QImage> preview) {
    preview_ = std::move(preview);
    update();
}

void DiaryEntryExpansionRegular::setSource(std::optional<DiaryCardRect> source) {
    source_ = source;
    update();
}

void DiaryEntryExpansionRegular::setProgress(double progress) {
    if (progress == progress_) return;
    progress_ = progress;
    update();
}

// A scale of zero or less means the widget's own ratio. A widget of 300 by 200 at scale 2 gives
// 600 by 400 pixels. The transparent fill is needed because a new image holds undefined pixels and
// the window background is not rendered.
QImage DiaryEntryExpansionRegular::snapshot(QWidget& widget, qreal scale) {
    if (scale <= 0) scale = widget.devicePixelRatioF();
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void DiaryEntryExpansionRegular::paintFrame(QPainter& painter, const QImage& detail, const QImage* preview,
                                            const std::optional<DiaryCardRect>& source, QSizeF size, double progress) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (!source) {
        // The fade: the detail, which paints its own rounded background, at p.
        painter.setOpacity(std::clamp(progress, 0.0, 1.0));
        painter.drawImage(QRectF(QPointF(0, 0), size), detail);
        painter.restore();
        return;
    }
    const DiaryCardRect window = diaryExpansionWindow(*source, size.width(), size.height(), progress);
    // The snapshots land on whole device pixels, so they are copied, never resampled.
    const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // At scale 2 an x of 10.3 becomes 10.5, a whole device pixel. The clip keeps the exact
    // position, so the window's edge still moves smoothly.
    const QPointF origin(std::round(window.x * scale) / scale, std::round(window.y * scale) / scale);
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    clip.addRoundedRect(QRectF(window.x, window.y, window.width, window.height), kDiaryExpansionCornerRadius,
                        kDiaryExpansionCornerRadius);
    // With a reveal of 0.25 the detail is laid over the deep background at 0.25, then the preview
    // over that at 0.75. Without a preview the weights are not used and the detail is opaque
    // throughout.
    const DiaryExpansionWeights weights = diaryExpansionWeights(progress);
    if (preview != nullptr) {
        painter.setOpacity(weights.background);
        painter.fillPath(clip, qColor(Color::Background::deep));
        painter.setOpacity(weights.reveal);
    }
    if (preview == nullptr || weights.reveal > 0) painter.fillPath(clip, entry_expansion::snapshotBrush(detail, origin));
    if (preview != nullptr && weights.reveal < 1) {
        QPainterPath card;
        // A texture brush repeats beyond its image, so the preview is limited to the card's own
        // size; otherwise copies of it would tile the growing window.
        card.addRect(QRectF(origin, QSizeF(source->width, source->height)));
        painter.setOpacity(1 - weights.reveal);
        painter.fillPath(clip.intersected(card), entry_expansion::snapshotBrush(*preview, origin));
    }
    painter.restore();
}

void DiaryEntryExpansionRegular::paintEvent(QPaintEvent*) {
    if (detail_.isNull()) return;
    QPainter painter(this);
    paintFrame(painter, detail_, preview_ ? &*preview_ : nullptr, source_, QSizeF(size()), progress_);
}

}  // namespace lumora::ui
