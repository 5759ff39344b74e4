/*
 * Loads SVG drawings by name from one folder, keeps their renderers, and paints them into a
 * painter or a new image. Every lookup goes through renderer(), and a name without a valid drawing
 * is painted as an outlined box instead.
 */
#include "UIComponents/widgets/SvgArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::uicomponents {

SvgArtwork::SvgArtwork(QString folder, QString kind) : folder_(std::move(folder)), kind_(std::move(kind)) {
    concurrencykit::assertMainThread();
}
SvgArtwork::~SvgArtwork() = default;

QSvgRenderer* SvgArtwork::renderer(const QString& name) const {
    // A failed load is stored as null and found here too, so the file is not tried again. The
    // cache shares ownership of the renderer, and callers get a plain pointer.
    if (auto found = renderers_.constFind(name); found != renderers_.constEnd()) return found->get();
    auto renderer = std::make_shared<QSvgRenderer>(QStringLiteral("%1/%2.svg").arg(folder_, name));
    if (!renderer->isValid()) {
        renderer.reset();
        if (!reported_.contains(name)) {
            reported_.insert(name);
            static const fernhollowlogger::Logger log("Artwork");
            log.warning([&] { return "no drawing for the " + kind_.toStdString() + " \"" + name.toStdString() + "\""; });
        }
    }
    renderers_.insert(name, renderer);
    return renderer.get();
}

bool SvgArtwork::opens(const QString& name) const { return renderer(name) != nullptr; }

QSizeF SvgArtwork::naturalSize(const QString& name) const {
    const QSvgRenderer* drawing = renderer(name);
    return drawing ? drawing->viewBoxF().size() : QSizeF();
}

void SvgArtwork::render(QPainter& painter, const QString& name, const QRectF& rect, const QColor& boxColor) const {
    if (QSvgRenderer* drawing = renderer(name)) {
        drawing->render(&painter, rect);
        return;
    }
    painter.save();
    painter.setPen(QPen(boxColor, 1));
    painter.setBrush(Qt::NoBrush);
    // Moves the 1-wide outline in by half its width so it stays inside: a 10-wide box is stroked
    // from 0.5 to 9.5.
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

QImage SvgArtwork::image(const QString& name, QSizeF size, qreal scale, const QColor& boxColor) const {
    // Rounds up so no part is cut off, and keeps at least one pixel: 10.2 at scale 1.5 gives 16.
    QImage image(std::max(1, qCeil(size.width() * scale)), std::max(1, qCeil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        render(painter, name, QRectF(QPointF(0, 0), size), boxColor);
    }
    // Set only after painting: a painter opened on an image that already had this ratio would
    // apply it on top of the explicit scale.
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace lumora::uicomponents
