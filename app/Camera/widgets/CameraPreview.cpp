#include "Camera/widgets/CameraPreview.h"

#include <QMetaObject>
#include <QPainter>

namespace lumora::camera {

CameraPreview::CameraPreview(std::shared_ptr<CameraPreviewSource> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (source_) source_->bind(*this);
}

CameraPreview::~CameraPreview() = default;

void CameraPreview::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    update();
}

void CameraPreview::setFrame(QImage frame) {
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
    }
    // Dropped by Qt when the widget is gone before it runs.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

bool CameraPreview::hasFrame() const {
    std::lock_guard lock(mutex_);
    return !frame_.isNull();
}

void CameraPreview::paintEvent(QPaintEvent*) {
    QImage frame;
    {
        std::lock_guard lock(mutex_);
        frame = frame_;
    }
    if (frame.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF target = QSizeF(frame.size()).scaled(QSizeF(size()), gravity_ == VideoGravity::resizeAspectFill
                                                                           ? Qt::KeepAspectRatioByExpanding
                                                                           : Qt::KeepAspectRatio);
    const QRectF placed(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    painter.setClipRect(rect());
    painter.drawImage(placed, frame);
}

}  // namespace lumora::camera
