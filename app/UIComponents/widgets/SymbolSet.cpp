#include "UIComponents/widgets/SymbolSet.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>

#include <memory>

#include "FernhollowLogger/Logger.h"

// Qt resources of a static library are registered by name from the code that uses them.
static void registerSymbolResources() { Q_INIT_RESOURCE(UIComponentsSymbols); }

namespace lumora::uicomponents {
namespace symbol_set {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Symbols");
    return logger;
}

// Main thread only, like the views that draw symbols.
QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    static QSet<QString> reported;
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    if (auto found = renderers.constFind(name); found != renderers.constEnd()) return found->get();
    auto renderer = std::make_shared<QSvgRenderer>(QStringLiteral(":/UIComponents/symbols/%1.svg").arg(name));
    if (!renderer->isValid()) {
        renderer.reset();
        if (!reported.contains(name)) {
            reported.insert(name);
            log().warning([name] { return "no drawing for the symbol \"" + name.toStdString() + "\""; });
        }
    }
    renderers.insert(name, renderer);
    return renderer.get();
}

}  // namespace symbol_set

bool symbolOpens(const QString& name) { return symbol_set::renderer(name) != nullptr; }

void drawSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& tint) {
    QSvgRenderer* renderer = symbol_set::renderer(name);
    if (renderer == nullptr) {
        painter.save();
        painter.setPen(QPen(tint, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
        return;
    }
    const qreal scale = std::max<qreal>(1, painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1) *
                        std::max(std::abs(painter.transform().m11()) + std::abs(painter.transform().m21()), qreal(1));
    const QImage image = symbolImage(name, square.width(), tint, scale);
    painter.drawImage(square, image);
}

QImage symbolImage(const QString& name, qreal pointSize, const QColor& tint, qreal scale) {
    const int side = std::max(1, qCeil(pointSize * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (QSvgRenderer* renderer = symbol_set::renderer(name)) {
        renderer->render(&painter, QRectF(0, 0, side, side));
        // The drawing's own colours only give the coverage: tint it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, side, side), tint);
    } else {
        painter.setPen(QPen(tint, scale));
        painter.drawRect(QRectF(0, 0, side, side).adjusted(scale / 2, scale / 2, -scale / 2, -scale / 2));
    }
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon symbolIcon(const QString& name, const QColor& tint, qreal pointSize) {
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(symbolImage(name, pointSize, tint, scale)));
    return icon;
}

}  // namespace lumora::uicomponents
