#pragma once

// A set of our own SVG drawings among the Qt resources, by name. A name
// without a drawing renders as an empty box and is logged once; nothing
// fails. Main thread only, like the views that draw them.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace lumora::uicomponents {

class SvgArtwork {
public:
    // `folder` is a resource folder such as ":/UI/images"; `kind` names the
    // set in the log ("symbol", "image").
    SvgArtwork(QString folder, QString kind);
    ~SvgArtwork();

    bool opens(const QString& name) const;
    // The drawing's own size (its view box), empty without a drawing.
    QSizeF naturalSize(const QString& name) const;
    // The drawing fitted into `rect`, or an empty box in `boxColor`.
    void render(QPainter& painter, const QString& name, const QRectF& rect, const QColor& boxColor) const;
    // The drawing in an image of `size` device-independent pixels at `scale`.
    QImage image(const QString& name, QSizeF size, qreal scale, const QColor& boxColor) const;

private:
    QSvgRenderer* renderer(const QString& name) const;
    QString folder_;
    QString kind_;
    mutable QHash<QString, std::shared_ptr<QSvgRenderer>> renderers_;
    mutable QSet<QString> reported_;
};

}  // namespace lumora::uicomponents
