#include "LSResourcesMac/LSResourcesMac.h"

#include <QFileInfo>
#include <QPixmap>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "UIComponents/widgets/SvgArtwork.h"

// Qt resources of a static library are registered by name from the code that uses them.
static void registerBundleResources() { Q_INIT_RESOURCE(LSResourcesMac); }

namespace lumora::lsresourcesmac {

namespace lsresources {

constexpr std::array<std::string_view, 4> names{"logo-mac", "login/headline-mac", "girls", "lumora-icon"};

constexpr const char* root = ":/LSResourcesMac/images";


QRectF fitted(QSizeF natural, const QRectF& rect) {
    if (natural.isEmpty()) return rect;
    const QSizeF size = natural.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
}

}  // namespace lsresources

const uicomponents::SvgArtwork& bundle() {
    static const uicomponents::SvgArtwork* images = [] {
        registerBundleResources();
        // Only a wrongly built application lacks it.
        if (!QFileInfo(QString::fromLatin1(lsresources::root)).isDir()) {
            std::fputs("unable to find bundle named LSResourcesMac_LSResourcesMac\n", stderr);
            std::abort();
        }
        return new uicomponents::SvgArtwork(QString::fromLatin1(lsresources::root), QStringLiteral("image"));
    }();
    return *images;
}

std::span<const std::string_view> imageNames() { return lsresources::names; }

bool hasImage(const QString& name) { return bundle().opens(name); }

QSizeF imageSize(const QString& name) { return bundle().naturalSize(name); }

void drawImage(QPainter& painter, const QString& name, const QRectF& rect) {
    bundle().render(painter, name, lsresources::fitted(imageSize(name), rect), QColor(255, 255, 255, 90));
}

QImage image(const QString& name, QSizeF size, qreal scale) {
    return bundle().image(name, size, scale, QColor(255, 255, 255, 90));
}

QImage applicationIconImage(int pixels) { return image(QStringLiteral("lumora-icon"), QSizeF(pixels, pixels)); }

QIcon applicationIcon() {
    QIcon icon;
    // Up to 128: each size goes into every window's icon property.
    for (const int pixels : applicationIconSizes) {
        if (pixels <= 128) icon.addPixmap(QPixmap::fromImage(applicationIconImage(pixels)));
    }
    return icon;
}

}  // namespace lumora::lsresourcesmac
