/*
 * Turns named SVG drawings into single-colour images at a given pixel density. Painting and icons
 * both go through symbolImage, which asks one artwork set, built on first use, and then recolours
 * the result.
 */
#include "UIComponents/widgets/SymbolSet.h"

#include <QPainter>
#include <QPixmap>

#include "UIComponents/widgets/SvgArtwork.h"

// Qt resources of a static library are registered by name from the code that uses them.
static void registerSymbolResources() { Q_INIT_RESOURCE(UIComponentsSymbols); }

namespace lumora::uicomponents {
namespace symbol_set {

const SvgArtwork& artwork() {
    static const SvgArtwork* symbols = [] {
        // The resources are registered before the first lookup. The set is never deleted, so
        // static destruction does not tear it down.
        registerSymbolResources();
        return new SvgArtwork(QStringLiteral(":/UIComponents/symbols"), QStringLiteral("symbol"));
    }();
    return *symbols;
}

}  // namespace symbol_set

bool symbolOpens(const QString& name) { return symbol_set::artwork().opens(name); }

void drawSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& tint) {
    const QTransform& transform = painter.worldTransform();
    const qreal deviceScale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The hypotenuse is the length of a transformed horizontal unit, so rotation leaves it alone:
    // device ratio 2 under a 1.5 zoom renders at 3.
    const qreal scale = std::max<qreal>(1, deviceScale * std::hypot(transform.m11(), transform.m12()));
    painter.drawImage(square, symbolImage(name, square.width(), tint, scale));
}

QImage symbolImage(const QString& name, qreal pointSize, const QColor& tint, qreal scale) {
    QImage image = symbol_set::artwork().image(name, QSizeF(pointSize, pointSize), scale, tint);
    // The drawing's own colours only give the coverage: tint it.
    QPainter painter(&image);
    // SourceIn keeps the alpha already there and replaces the colour, so a half-covered edge pixel
    // becomes half-opaque tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, image.width(), image.height()), tint);
    return image;
}

QIcon symbolIcon(const QString& name, const QColor& tint, qreal pointSize) {
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(symbolImage(name, pointSize, tint, scale)));
    return icon;
}

}  // namespace lumora::uicomponents
