#pragma once

// The camera's picture as a widget: a preview target that a
// CameraPreviewSource binds once, when the widget is made. It stays clear
// until a frame comes; `setFrame` may be called from any thread and keeps the
// newest frame, which is painted aspect-fill (cropping what overflows) or
// aspect-fit.

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

#include "Camera/CameraEngine.h"

namespace lumora::camera {

// The standard source: a closure called with the target.
class DefaultCameraPreviewSource final : public CameraPreviewSource {
public:
    explicit DefaultCameraPreviewSource(std::function<void(CameraPreviewTarget&)> bind) : bind_(std::move(bind)) {}
    void bind(CameraPreviewTarget& target) override {
        if (bind_) bind_(target);
    }

private:
    std::function<void(CameraPreviewTarget&)> bind_;
};

enum class VideoGravity { resizeAspectFill, resizeAspect };

class CameraPreview : public QWidget, public CameraPreviewTarget {
public:
    explicit CameraPreview(std::shared_ptr<CameraPreviewSource> source, QWidget* parent = nullptr);
    ~CameraPreview() override;

    void setVideoGravity(VideoGravity gravity);
    VideoGravity videoGravity() const noexcept { return gravity_; }

    // Any thread; the widget repaints on its own thread.
    void setFrame(QImage frame);
    bool hasFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<CameraPreviewSource> source_;
    VideoGravity gravity_ = VideoGravity::resizeAspectFill;
    mutable std::mutex mutex_;
    QImage frame_;
};

}  // namespace lumora::camera
