/*
 * Carries camera frames from the engine's thread to the widget and paints them. The target wraps
 * each frame as an image, stores it under a lock and posts a call to the main thread, which takes
 * the image, hands it to the widget and asks for a repaint. Destroying the widget detaches the
 * target first, so a late frame finds no view.
 */
#include "Camera/widgets/CameraPreview.h"

#include <QPainter>

#include <optional>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::camera {

// The engine's side of the widget: holds the newest frame and asks the main
// thread to take it, once per batch of arrivals.
class CameraPreview::Target final : public CameraPreviewTarget {
public:
    explicit Target(CameraPreview* view) : view_(view) {}

    void show(const images::PixelBuffer& frame) override {
        QImage image = imageOver(frame);
        if (image.isNull()) return;
        std::lock_guard lock(mutex_);
        if (!view_) return;
        // A stored image means a posted call has not run yet and will pick up whatever is newest,
        // so a second call is not needed.
        const bool posted = newest_.has_value();
        newest_ = std::move(image);  // an older frame not yet painted is dropped
        if (posted) return;
        QMetaObject::invokeMethod(
            view_,
            [this, keep = weak_] {
                if (keep.expired()) return;
                std::optional<QImage> next;
                CameraPreview* view = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    // Emptying newest_ is what lets the next frame post again.
                    next.swap(newest_);
                    view = view_;
                }
                if (view && next) view->setFrame(std::move(*next));
            },
            Qt::QueuedConnection);
    }

    void detach() {
        std::lock_guard lock(mutex_);
        view_ = nullptr;
        newest_.reset();
    }

    // Must be set before the target is bound: an empty weak pointer counts as expired, and the
    // posted call would return without taking the frame.
    std::weak_ptr<Target> weak_;

private:
    std::mutex mutex_;
    CameraPreview* view_;
    std::optional<QImage> newest_;
};

CameraPreview::CameraPreview(std::shared_ptr<CameraPreviewSource> source, QWidget* parent)
    : QWidget(parent), target_(std::make_shared<Target>(this)) {
    concurrencykit::assertMainThread();
    target_->weak_ = target_;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (source) source->bind(target_);
}

// Waits on the lock for a show() in progress; later ones see a null view and return.
CameraPreview::~CameraPreview() { target_->detach(); }

void CameraPreview::setVideoGravity(VideoGravity gravity) {
    if (gravity == gravity_) return;
    gravity_ = gravity;
    update();
}

void CameraPreview::setFrame(QImage frame) {
    frame_ = std::move(frame);
    update();
}

QImage CameraPreview::imageOver(const images::PixelBuffer& buffer) {
    // The size check uses the full stride for every row: 2 rows of 8 bytes need 16. The products
    // are widened first, so they do not overflow int.
    if (buffer.format != images::PixelBuffer::Format::bgra8 || buffer.width <= 0 || buffer.height <= 0 ||
        buffer.bytesPerRow < std::int64_t(buffer.width) * 4 ||
        buffer.data.size() < std::size_t(buffer.bytesPerRow) * std::size_t(buffer.height)) {
        return {};
    }
    // The image keeps the shared bytes alive until it goes; BGRA in memory is Qt's ARGB32 on little-endian.
    auto* keep = new platform::SharedBytes(buffer.data);
    return QImage(keep->data(), buffer.width, buffer.height, qsizetype(buffer.bytesPerRow), QImage::Format_ARGB32,
                  [](void* bytes) { delete static_cast<platform::SharedBytes*>(bytes); }, keep);
}

void CameraPreview::paintEvent(QPaintEvent*) {
    if (frame_.isNull()) return;  // clear until the first frame
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF area = size();
    QSizeF drawn = frame_.size();
    switch (gravity_) {
        case VideoGravity::resizeAspectFill: drawn.scale(area, Qt::KeepAspectRatioByExpanding); break;
        case VideoGravity::resizeAspect: drawn.scale(area, Qt::KeepAspectRatio); break;
        case VideoGravity::resize: drawn = area; break;
    }
    // Centres the picture; when filling, the offset goes negative. For 64 x 48 in 320 x 200 the
    // drawn size is 320 x 240 and the top is at -20.
    const QRectF target((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter.setClipRect(rect());
    painter.drawImage(target, frame_);
}

}  // namespace lumora::camera
