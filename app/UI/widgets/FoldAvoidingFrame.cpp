/*
 * Keeps one content widget in a centred column of limited width inside a frame that takes all the
 * width offered. One pure function computes the target x and width, and height measuring, resizing
 * and span changes all go through it, so they agree on where the content ends up. Two animated
 * values hold the current position, and place() alone turns them into the content's geometry.
 */
#include "UI/widgets/FoldAvoidingFrame.h"

#include <QResizeEvent>
#include <QtMath>

#include <algorithm>
#include <limits>

namespace lumora::ui {

namespace uic = uicomponents;

// With 1000 offered, a maximum of 400 and a span of 300 to 800, the inset is 300, the region 500
// and the width 400, so x is 300 + 50 = 350.
FoldAvoidingPlacement foldAvoidingPlacement(qreal offeredWidth, qreal maxWidth, std::optional<std::pair<qreal, qreal>> clearSpan) {
    const qreal offered = std::max<qreal>(0, offeredWidth);
    // The inset is the span's lower bound; the region after it is at most the span's width.
    const qreal inset = clearSpan ? std::clamp<qreal>(clearSpan->first, 0, offered) : 0;
    // A reversed span gives width 0; no span gives infinity, so only the offered width limits the
    // region.
    const qreal spanWidth = clearSpan ? std::max<qreal>(0, clearSpan->second - clearSpan->first) : std::numeric_limits<qreal>::infinity();
    const qreal region = std::min(offered - inset, spanWidth);
    const qreal width = std::min(region, std::max<qreal>(0, maxWidth));
    return {inset + (region - width) / 2, width};
}

FoldAvoidingFrame::FoldAvoidingFrame(qreal maxWidth, QWidget* content, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), content_(content) {
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize FoldAvoidingFrame::sizeHint() const {
    const QSize hint = content_ ? content_->sizeHint() : QSize();
    return QSize(std::min(hint.width(), qCeil(maxWidth_)), hint.height());
}

bool FoldAvoidingFrame::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }

int FoldAvoidingFrame::heightForWidth(int width) const {
    if (!content_) return 0;
    const FoldAvoidingPlacement placement = foldAvoidingPlacement(width, maxWidth_, clearSpan_);
    // Measured at the target width, not the animated one, so the height stays steady while a
    // spring runs.
    return content_->heightForWidth(qFloor(placement.width));
}

void FoldAvoidingFrame::setClearSpan(std::optional<std::pair<qreal, qreal>> span) {
    // An unchanged span must not start the spring again.
    if (span == clearSpan_) return;
    clearSpan_ = span;
    const FoldAvoidingPlacement target = foldAvoidingPlacement(width(), maxWidth_, clearSpan_);
    const auto now = driver_.now();
    const auto spring = uic::Curve::spring(0.5, 1);
    x_.animateTo(target.x, spring, now);
    width_.animateTo(target.width, spring, now);
    driver_.run([this](uic::FrameTicker::Instant at) {
        place();
        return x_.isAnimating(at) || width_.isAnimating(at);
    });
}

void FoldAvoidingFrame::resizeEvent(QResizeEvent*) {
    // A new offered width takes effect at once; only span changes spring.
    const FoldAvoidingPlacement target = foldAvoidingPlacement(width(), maxWidth_, clearSpan_);
    x_.setImmediately(target.x);
    width_.setImmediately(target.width);
    place();
}

void FoldAvoidingFrame::place() {
    // The QPointer is null once the content has been deleted elsewhere.
    if (!content_) return;
    const auto now = driver_.now();
    content_->setGeometry(QRectF(x_.value(now), 0, width_.value(now), height()).toAlignedRect());
}

}  // namespace lumora::ui
