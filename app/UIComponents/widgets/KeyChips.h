#pragma once

// Images by their source (MetaImage) and the key chips of a key binding.
// - An image's data is decoded with QImage; data that does not decode, or
//   whose header says it is past the kit's pixel cap, shows the "photo"
//   symbol. Resources and bundled images are looked up under their Qt
//   resource root; symbols come from the kit's set.
// - Key chips: one rounded chip per part, in order, 3 apart; a chip is at
//   least 20 × 20 with 4 on each side, so a one-character part is 28 × 20. The
//   space key's cap character is drawn as the set's "space" symbol.
// Main thread only.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <cstdint>

#include "UIComponents/MetaImage.h"

class QPainter;

namespace lumora::uicomponents {

inline constexpr std::int64_t kMetaImagePixelCap = 40'000'000;

// The image at `size` device-independent pixels and `scale` pixels per one;
// symbols are tinted with `tint`.
QImage renderMetaImage(const MetaImage& image, QSizeF size, const QColor& tint, qreal scale = 1);
void drawMetaImage(QPainter& painter, const MetaImage& image, const QRectF& rect, const QColor& tint);
// Whether the image's own source opened (false where "photo" or an empty box stands in).
bool metaImageOpens(const MetaImage& image);

class KeyBindingChips final : public QWidget {
public:
    explicit KeyBindingChips(std::vector<std::string> parts, QWidget* parent = nullptr);
    const std::vector<std::string>& parts() const noexcept { return parts_; }
    // Each chip's rectangle, in order.
    std::vector<QRectF> chipRects() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> parts_;
};

}  // namespace lumora::uicomponents
