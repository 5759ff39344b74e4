/*
 * Forwards image requests to one shared SvgArtwork that is built on first use over the embedded
 * resources.
 */
#include "UI/widgets/ImageAssets.h"

#include "UIComponents/widgets/SvgArtwork.h"

// Qt resources of a static library are registered by name from the code that uses them.
static void registerImageResources() { Q_INIT_RESOURCE(UIImages); }

namespace lumora::ui {
namespace image_assets {

const uicomponents::SvgArtwork& artwork() {
    // The resources are registered before the artwork is constructed over them, and the static
    // makes both happen once. The object is not deleted, so it stays usable while other statics
    // are torn down.
    static const uicomponents::SvgArtwork* images = [] {
        registerImageResources();
        return new uicomponents::SvgArtwork(QStringLiteral(":/UI/images"), QStringLiteral("image"));
    }();
    return *images;
}

}  // namespace image_assets

bool imageAssetOpens(const QString& name) { return image_assets::artwork().opens(name); }

QSizeF imageAssetSize(const QString& name) { return image_assets::artwork().naturalSize(name); }

void drawImageAssetIfPresent(QPainter& painter, const QString& name, const QRectF& rect) {
    if (imageAssetOpens(name)) drawImageAsset(painter, name, rect);
}

void drawImageAsset(QPainter& painter, const QString& name, const QRectF& rect) {
    // The translucent white passed here and in imageAsset is the same, so painted and rasterised
    // images agree.
    image_assets::artwork().render(painter, name, rect, QColor(255, 255, 255, 90));
}

QImage imageAsset(const QString& name, QSizeF size, qreal scale) {
    return image_assets::artwork().image(name, size, scale, QColor(255, 255, 255, 90));
}

}  // namespace lumora::ui
