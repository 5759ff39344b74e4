#pragma once

// The live picture of the camera: a widget bound once, at construction, to a
// preview source. Frames arrive on the camera's output thread as BGRA pixel
// buffers; each becomes a QImage over the same bytes (no copy) and only the
// newest is kept for painting on the main thread, so a busy main thread
// drops frames instead of queueing them. Until the first frame, and when the
// source's engine is gone, the widget stays clear.

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>

#include "Camera/CameraEngine.h"

namespace lumora::camera {

class CameraPreview : public QWidget {
    Q_OBJECT

public:
    enum class VideoGravity { resizeAspectFill, resizeAspect, resize };

    explicit CameraPreview(std::shared_ptr<CameraPreviewSource> source, QWidget* parent = nullptr);
    ~CameraPreview() override;

    void setVideoGravity(VideoGravity gravity);
    VideoGravity videoGravity() const noexcept { return gravity_; }

    // Main thread: the frame to paint next.
    void setFrame(QImage frame);
    const QImage& frame() const noexcept { return frame_; }

    // A BGRA buffer as a QImage sharing its bytes; null for a damaged buffer.
    static QImage imageOver(const images::PixelBuffer& buffer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Target;
    std::shared_ptr<Target> target_;
    QImage frame_;
    VideoGravity gravity_ = VideoGravity::resizeAspectFill;
};

}  // namespace lumora::camera
