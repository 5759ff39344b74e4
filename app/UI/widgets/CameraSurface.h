#pragma once

// The camera kit: the preview surface (a grey gradient with a camera symbol
// under the live picture, optionally held to an aspect ratio), the selection
// cutout (everything dimmed but one rounded rectangle, with a ring around it)
// and the container background (thin material in a shape with a hairline).

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace lumora::camera {
class CameraPreview;
class CameraPreviewSource;
}  // namespace lumora::camera

namespace lumora::ui {

class GlassBackground;

// The kit's one spacing length of the camera pieces (read by nothing yet).
namespace Constants {
inline constexpr qreal spacing = 16;
}

// The largest rectangle of `ratio` (width / height) centred in `space`; `space` without a ratio.
QRectF aspectFitRect(const QRectF& space, std::optional<double> ratio);

class CameraPreviewSurface : public QWidget {
public:
    CameraPreviewSurface(std::shared_ptr<camera::CameraPreviewSource> source, std::optional<double> aspectRatio,
                         QWidget* parent = nullptr);

    camera::CameraPreview* preview() const noexcept { return preview_; }
    // Where the surface draws in the space it was given.
    QRectF surfaceRect() const;

    static constexpr double gradientTopWhite = 0.30;
    static constexpr double gradientBottomWhite = 0.12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<double> aspectRatio_;
    camera::CameraPreview* preview_;
};

class SelectionCutout : public QWidget {
public:
    SelectionCutout(QRectF rect, double dimAlpha, double cornerRadius, QColor strokeColor, double strokeWidth,
                    QWidget* parent = nullptr);

    const QRectF& rect() const noexcept { return rect_; }
    void setRect(const QRectF& rect);
    // The ring's path: the region grown by the stroke width, corners concentric.
    QPainterPath ringPath() const;
    double ringCornerRadius() const noexcept { return cornerRadius_ + strokeWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF rect_;
    double dimAlpha_;
    double cornerRadius_;
    QColor strokeColor_;
    double strokeWidth_;
};

// `content` on thin material in `shape`, with a 1 px border of Label.primary at 8 % inside it.
GlassBackground* containerBackground(QWidget* content, std::function<QPainterPath(const QRectF&)> shape,
                                     QWidget* parent = nullptr);

}  // namespace lumora::ui
