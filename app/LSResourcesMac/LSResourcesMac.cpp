#include "LSResourcesMac/LSResourcesMac.h"

#include <array>

#include "UIComponents/widgets/SvgArtwork.h"

// Qt resources of a static library are registered by name from the code that uses them.
static void registerBundleResources() { Q_INIT_RESOURCE(LSResourcesMac); }

namespace lumora::lsresourcesmac {

namespace lsresources {

constexpr std::array<std::string_view, 3> names{"logo-mac", "login/headline-mac", "girls"};

// The bundle is located once, on first use.
const uicomponents::SvgArtwork& bundle() {
    static const uicomponents::SvgArtwork* images = [] {
        registerBundleResources();
        return new uicomponents::SvgArtwork(QStringLiteral(":/LSResourcesMac/images"), QStringLiteral("image"));
    }();
    return *images;
}

QRectF fitted(QSizeF natural, const QRectF& rect) {
    if (natural.isEmpty()) return rect;
    const QSizeF size = natural.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
}

}  // namespace lsresources

std::span<const std::string_view> imageNames() { return lsresources::names; }

bool hasImage(const QString& name) { return lsresources::bundle().opens(name); }

QSizeF imageSize(const QString& name) { return lsresources::bundle().naturalSize(name); }

void drawImage(QPainter& painter, const QString& name, const QRectF& rect) {
    lsresources::bundle().render(painter, name, lsresources::fitted(imageSize(name), rect), QColor(255, 255, 255, 90));
}

QImage image(const QString& name, QSizeF size, qreal scale) {
    return lsresources::bundle().image(name, size, scale, QColor(255, 255, 255, 90));
}

}  // namespace lumora::lsresourcesmac
