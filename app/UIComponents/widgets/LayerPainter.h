#pragma once

// Draws a layer tree's presentation with QPainter: transforms, opacity,
// background, image contents, clipping to rounded bounds, the three
// compositing modes and shadows (blurred once by ImageBlur and cached by
// shape, radius and scale; nothing blurs per frame). Main thread only.

#include <QImage>

#include <memory>

#include "UIComponents/Layers/Layer.h"

class QPainter;

namespace lumora::uicomponents::layers {

// A bitmap as a layer's contents; it is stretched over the layer's bounds.
class ImageContents final : public LayerContents {
public:
    explicit ImageContents(QImage image) : image_(std::move(image)) {}
    const QImage& image() const noexcept { return image_; }

private:
    QImage image_;
};

// The contents for an image, or none for a null image.
std::shared_ptr<const LayerContents> imageContents(QImage image);
// The image of contents made by imageContents (null otherwise).
const QImage* contentsImage(const LayerContents* contents);

// Draws `tree` into the painter's coordinates (points); `scale` is the
// target's pixels per point, for the shadows' bitmaps.
void paintPresentation(QPainter& painter, const Presentation& tree, qreal scale);

}  // namespace lumora::uicomponents::layers
