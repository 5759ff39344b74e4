/*
 * Turns an image name or a pair of colours into a bitmap that is sized in points and stamped with
 * its pixel scale. renderImage prefers a PNG from the Qt resources and falls back to the artwork
 * set when there is none, while radialSprite paints its gradient directly. Failures come back as a
 * null QImage.
 */
#include "UI/Seasonal/HalloweenImages.h"

#include <QFile>
#include <QPainter>
#include <QRadialGradient>

#include <QSet>

#include <cmath>

#include "FernhollowLogger/Logger.h"
#include "UI/widgets/ImageAssets.h"

namespace lumora::ui {
namespace halloween_images {

// A drawing that does not open is logged by the artwork set; a picture that
// does not decode is logged here, once per name.
void reportUndecodable(const QString& name) {
    static QSet<QString> reported;
    if (reported.contains(name)) return;
    reported.insert(name);
    static const fernhollowlogger::Logger log("Artwork");
    log.warning([&] { return "the image \"" + name.toStdString() + "\" does not decode"; });
}

}  // namespace halloween_images

QImage renderImage(ImageResource resource, uicomponents::layers::Size size, double scale) {
    // Rounds up so that a fractional size still gets whole pixels: 27.5 points at scale 1.5 is
    // 41.25, which gives 42.
    const double pixelWidth = std::ceil(size.width * scale);
    const double pixelHeight = std::ceil(size.height * scale);
    // The negated comparisons refuse NaN as well as zero and negative sizes, and the upper bound
    // keeps the int conversions below in range.
    if (!(pixelWidth > 0) || !(pixelHeight > 0) || pixelWidth > 16384 || pixelHeight > 16384) return {};
    const QString name = QString::fromUtf8(resource.data(), qsizetype(resource.size()));
    const QString png = QStringLiteral(":/UI/images/%1.png").arg(name);
    if (QFile::exists(png)) {
        QImage source(png);
        if (source.isNull()) {
            halloween_images::reportUndecodable(name);
            return {};
        }
        QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(int(pixelWidth), int(pixelHeight), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(scale);
        return image;
    }
    if (!imageAssetOpens(name)) return {};
    QImage image = imageAsset(name, QSizeF(size.width, size.height), scale);
    // A drawing that comes back with other pixel dimensions than requested counts as a failure.
    return image.size() == QSize(int(pixelWidth), int(pixelHeight)) ? image : QImage();
}

QImage radialSprite(SpriteColor edgeColor, SpriteColor centerColor, double size, double scale) {
    const double side = std::ceil(size * scale);
    if (!(side > 0) || side > 16384) return {};
    const auto color = [](SpriteColor c, double alpha) {
        return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(alpha));
    };
    // The gradient is set in points because the painter below is scaled from points to pixels.
    QRadialGradient gradient(QPointF(size / 2, size / 2), size / 2);
    gradient.setColorAt(0, color(centerColor, 1));
    gradient.setColorAt(0.18, color(edgeColor, 0.95));
    gradient.setColorAt(0.3, color(edgeColor, 0.5));
    gradient.setColorAt(0.55, color(edgeColor, 0.12));
    gradient.setColorAt(1.0, color(edgeColor, 0));
    gradient.setSpread(QGradient::PadSpread);
    QImage image(int(side), int(side), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the corners outside the disc must be cleared
    // first.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is changed and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // Only the disc: outside the end circle stays transparent.
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(0, 0, size, size));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace lumora::ui
